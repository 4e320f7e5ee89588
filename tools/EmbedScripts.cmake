# Writes a C++ source file holding every script under APP_DIR as lower-case hexadecimal text,
# keyed by its path relative to APP_DIR with every "." made "_".
#   cmake -DAPP_DIR=<dir> -DOUTPUT=<file.cpp> -P EmbedScripts.cmake
if(NOT APP_DIR OR NOT OUTPUT)
    message(FATAL_ERROR "EmbedScripts.cmake needs APP_DIR and OUTPUT")
endif()

file(GLOB_RECURSE scripts RELATIVE ${APP_DIR} ${APP_DIR}/*.js)
list(SORT scripts)

set(body "")
set(table "")
set(index 0)
foreach(script ${scripts})
    file(READ ${APP_DIR}/${script} hex HEX)
    string(TOLOWER "${hex}" hex)
    string(LENGTH "${hex}" length)
    string(REPLACE "." "_" key "${script}")
    # Long literals are split into lines of 120 digits; adjacent literals join.
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\"\n    \"" lines "${hex}")
    string(APPEND body "// ${script}\nconst char script${index}[] =\n    \"${lines}\";\n\n")
    string(APPEND table "    {\"${key}\", script${index}, ${length}},\n")
    math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
    set(table "    {\"\", \"\", 0},\n")
endif()

set(content "// Generated from the scripts under app/ by tools/EmbedScripts.cmake. Do not edit.
#include \"Classes/runtime/EmbeddedScripts.h\"

namespace zy::embedded {

namespace {

${body}} // namespace

const Script kScripts[] = {
${table}};
const size_t kScriptCount = ${index};

} // namespace zy::embedded
")

# Rewritten only when changed, so an unchanged app/ rebuilds nothing.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} previous)
    if(previous STREQUAL content)
        return()
    endif()
endif()
file(WRITE ${OUTPUT} "${content}")
