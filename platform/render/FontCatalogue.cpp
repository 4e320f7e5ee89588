/*
 * Implements the process-wide catalogue slot, the fixed catalogue and the fontconfig catalogue.
 * The slot is guarded by a mutex and filled lazily. The fixed catalogue keeps its faces sorted and
 * de-duplicated by PostScript name and answers lookups by case-insensitive scans over them. The
 * fontconfig catalogue lists the system's fonts once in its constructor, matches the three system
 * faces and hands everything to setFaces, after which it behaves like any fixed catalogue. Each
 * catalogue gets a distinct identity from an atomic counter at construction.
 */
#include "platform/render/FontCatalogue.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

namespace zy {

namespace {

// Starts at 1 and is bumped atomically, so catalogues built on different threads still get
// distinct identities.
std::atomic<uint64_t> nextIdentity{1};

std::mutex sharedMutex;
// Filled by shared() on first use. setShared(nullptr) empties it, so the next shared() builds a
// new fontconfig catalogue.
std::shared_ptr<FontCatalogue> sharedCatalogue;

// Compares byte by byte through tolower, so "sans" matches "SANS". The cast to unsigned char keeps
// bytes above 127 valid arguments for tolower.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// When found, matched points at the face's own spelling of the family, which stays valid as long
// as the face does.
bool hasFamily(const FontFace& face, const std::string& family, const std::string** matched = nullptr) {
    for (const std::string& f : face.families) {
        if (sameName(f, family)) {
            if (matched) *matched = &f;
            return true;
        }
    }
    return false;
}

} // namespace

FontCatalogue::FontCatalogue() : m_identity(nextIdentity.fetch_add(1)) {}

std::shared_ptr<FontCatalogue> FontCatalogue::shared() {
    std::lock_guard guard(sharedMutex);
    // Creation happens under the lock, so threads that call shared() for the first time at once
    // all receive the same catalogue.
    if (!sharedCatalogue) sharedCatalogue = std::make_shared<FontconfigCatalogue>();
    return sharedCatalogue;
}

void FontCatalogue::setShared(std::shared_ptr<FontCatalogue> catalogue) {
    std::lock_guard guard(sharedMutex);
    sharedCatalogue = std::move(catalogue);
}

FixedFontCatalogue::FixedFontCatalogue(std::vector<FontFace> faces, std::string systemFace,
                                       std::string boldSystemFace, std::string italicSystemFace) {
    setFaces(std::move(faces), std::move(systemFace), std::move(boldSystemFace), std::move(italicSystemFace));
}

void FixedFontCatalogue::setFaces(std::vector<FontFace> faces, std::string systemFace,
                                  std::string boldSystemFace, std::string italicSystemFace) {
    // stable_sort keeps equal names in input order, so std::unique keeps the first of each run of
    // exact duplicates.
    std::stable_sort(faces.begin(), faces.end(), [](const FontFace& a, const FontFace& b) {
        return a.postScriptName < b.postScriptName;
    });
    // One face per PostScript name: the same font installed twice is one face.
    faces.erase(std::unique(faces.begin(), faces.end(),
                            [](const FontFace& a, const FontFace& b) {
                                return a.postScriptName == b.postScriptName;
                            }),
                faces.end());
    m_faces = std::move(faces);
    m_systemFace = std::move(systemFace);
    m_boldSystemFace = std::move(boldSystemFace);
    m_italicSystemFace = std::move(italicSystemFace);
}

// Names are de-duplicated exactly and sorted by byte value, so uppercase initials sort before
// lowercase ones.
std::vector<std::string> FixedFontCatalogue::familyNames() const {
    std::vector<std::string> names;
    for (const FontFace& face : m_faces)
        for (const std::string& family : face.families)
            if (std::find(names.begin(), names.end(), family) == names.end()) names.push_back(family);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FixedFontCatalogue::fontNamesForFamily(const std::string& family) const {
    std::vector<std::string> names;
    // Results follow m_faces, so they are in PostScript-name order.
    for (const FontFace& face : m_faces)
        if (hasFamily(face, family)) names.push_back(face.postScriptName);
    return names;
}

const FontFace* FixedFontCatalogue::faceNamed(const std::string& postScriptName) const {
    for (const FontFace& face : m_faces)
        if (sameName(face.postScriptName, postScriptName)) return &face;
    return nullptr;
}

const FontFace* FixedFontCatalogue::regularFaceOf(const std::string& family) const {
    const FontFace* best = nullptr;
    // The italic penalty of 1000 outweighs the weight distance for fontconfig's weight range, so
    // any upright face beats an italic one. For example, upright weight 200 scores 120, while
    // italic weight 80 scores 1000. Ties keep the earlier face because the comparison is strict.
    auto score = [](const FontFace& f) { return (f.italic ? 1000 : 0) + std::abs(f.weight - 80); };
    for (const FontFace& face : m_faces)
        if (hasFamily(face, family) && (!best || score(face) < score(*best))) best = &face;
    return best;
}

RefPtr<Font> FixedFontCatalogue::fontNamed(const std::string& name, double size) const {
    if (name.empty()) return nullptr;
    // A PostScript name is tried before a family. The font reports the face's first family, or the
    // PostScript name when the face lists none.
    if (const FontFace* face = faceNamed(name))
        return Font::create(face->families.empty() ? face->postScriptName : face->families.front(),
                            face->postScriptName, size, face->bold, face->italic);
    if (const FontFace* face = regularFaceOf(name)) {
        const std::string* family = nullptr;
        // regularFaceOf returns only faces for which hasFamily holds, so family is set here. It
        // gives the catalogue's spelling rather than the caller's letter case.
        hasFamily(*face, name, &family);
        return Font::create(*family, face->postScriptName, size, face->bold, face->italic);
    }
    return nullptr;
}

Ref<Font> FixedFontCatalogue::systemFace(const std::string& name, double size, bool bold, bool italic) const {
    // The system fonts are asked for a weight and slant; when no face has them, the drawing
    // emboldens or slants the face there is.
    if (const FontFace* face = faceNamed(name))
        return Font::create(face->families.empty() ? face->postScriptName : face->families.front(),
                            face->postScriptName, size, bold, italic);
    // An unknown or empty system face name falls back to a generic font with no PostScript name,
    // so these calls always return a font.
    return Font::create("sans-serif", "", size, bold, italic);
}

Ref<Font> FixedFontCatalogue::systemFont(double size) const {
    // The style flags passed here are the requested ones, not the matched face's own bold or
    // italic.
    return systemFace(m_systemFace, size, false, false);
}

Ref<Font> FixedFontCatalogue::boldSystemFont(double size) const {
    return systemFace(m_boldSystemFace, size, true, false);
}

Ref<Font> FixedFontCatalogue::italicSystemFont(double size) const {
    return systemFace(m_italicSystemFace, size, false, true);
}

namespace {

// Returns an empty string when the value is missing, which faceOf also uses as the end of the
// family list.
std::string stringOf(FcPattern* pattern, const char* object, int index = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

FontFace faceOf(FcPattern* pattern) {
    FontFace face;
    face.postScriptName = stringOf(pattern, FC_POSTSCRIPT_NAME);
    // Reads family values by index until one is missing or empty.
    for (int i = 0;; ++i) {
        std::string family = stringOf(pattern, FC_FAMILY, i);
        if (family.empty()) break;
        face.families.push_back(std::move(family));
    }
    // The defaults are regular and roman for patterns that lack a weight or slant.
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    face.weight = weight;
    // Weights below FC_WEIGHT_BOLD (200), such as semibold at 180, count as not bold.
    face.bold = weight >= FC_WEIGHT_BOLD;
    // Any slant other than roman, including oblique, counts as italic.
    face.italic = slant != FC_SLANT_ROMAN;
    return face;
}

std::string matchedFace(FcConfig* config, const char* description) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(description));
    if (!pattern) return {};
    // Config and default substitution must run before FcFontMatch, as fontconfig's matching
    // expects a completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string name = match ? stringOf(match, FC_POSTSCRIPT_NAME) : std::string();
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return name;
}

} // namespace

FontconfigCatalogue::FontconfigCatalogue() {
    std::vector<FontFace> faces;
    std::string regular, bold, italic;
    // When fontconfig cannot load a configuration, the catalogue is empty and the system face
    // names stay empty, so the system fonts fall back to the generic sans-serif font.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config) {
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
        // An empty pattern lists every font, and the object set limits each result to the four
        // properties faceOf reads.
        if (FcFontSet* set = FcFontList(config, all, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FontFace face = faceOf(set->fonts[i]);
                // Faces without a PostScript name or family are skipped, because lookups need
                // both.
                if (!face.postScriptName.empty() && !face.families.empty()) faces.push_back(std::move(face));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
        regular = matchedFace(config, "sans-serif");
        bold = matchedFace(config, "sans-serif:bold");
        italic = matchedFace(config, "sans-serif:italic");
        // Everything kept was copied into std::string, so nothing refers to the configuration
        // after it is destroyed.
        FcConfigDestroy(config);
    }
    setFaces(std::move(faces), std::move(regular), std::move(bold), std::move(italic));
}

} // namespace zy
