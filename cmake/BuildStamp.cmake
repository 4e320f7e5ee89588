# Writes generated/BuildStamp.h: the build date and the source's short commit hash.
# Run with -DOUTPUT=<file> -DSOURCE_DIR=<dir> -DANALYTICS=<ON|OFF> -DANALYTICS_URL=<hex>
# -DDEPLOY_TYPE=<word>.
string(TIMESTAMP zy_date "%m/%d/%y %H:%M")
execute_process(
    COMMAND git -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE zy_hash
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE zy_git_result)
if(NOT zy_git_result EQUAL 0 OR NOT zy_hash MATCHES "^[0-9a-f]+$")
    set(zy_hash "0000000")
endif()
string(SUBSTRING "${zy_hash}0000000" 0 7 zy_hash)
if(ANALYTICS)
    set(zy_analytics 1)
else()
    set(zy_analytics 0)
endif()
if(NOT ANALYTICS_URL MATCHES "^([0-9a-fA-F][0-9a-fA-F])*$")
    message(FATAL_ERROR "ZY_ANALYTICS_URL must be hexadecimal text")
endif()
if(NOT DEPLOY_TYPE)
    set(DEPLOY_TYPE "production")
endif()
set(zy_text "#pragma once\n#define ZY_BUILD_DATE \"${zy_date}\"\n#define ZY_BUILD_HASH \"${zy_hash}\"\n#define ZY_ANALYTICS_ENABLED ${zy_analytics}\n#define ZY_ANALYTICS_URL_HEX \"${ANALYTICS_URL}\"\n#define ZY_DEPLOY_TYPE \"${DEPLOY_TYPE}\"\n")
# Unchanged text leaves the file alone, so nothing rebuilds for it.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" zy_old)
    string(REGEX REPLACE "#define ZY_BUILD_DATE \"[^\"]*\"" "" zy_old_nodate "${zy_old}")
    string(REGEX REPLACE "#define ZY_BUILD_DATE \"[^\"]*\"" "" zy_new_nodate "${zy_text}")
    if(zy_old_nodate STREQUAL zy_new_nodate)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${zy_text}")
