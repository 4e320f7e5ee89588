#pragma once

#include "platform/base/Object.h"
#include "platform/render/Font.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy {

// The fonts the platform has. Lookups by name are exact (letter case aside): a name that is
// neither a face's PostScript name nor a family gives nothing, never a substitute.
class FontCatalogue {
public:
    FontCatalogue();
    virtual ~FontCatalogue() = default;
    FontCatalogue(const FontCatalogue&) = delete;
    FontCatalogue& operator=(const FontCatalogue&) = delete;

    // The catalogue in force: the system's fonts (fontconfig) unless another was installed.
    static std::shared_ptr<FontCatalogue> shared();
    // Installs a catalogue (a fixed one in tests); null puts the system's back.
    static void setShared(std::shared_ptr<FontCatalogue> catalogue);

    // Distinguishes catalogues, so that caches of fonts found in one are not used for another.
    uint64_t identity() const { return m_identity; }

    virtual std::vector<std::string> familyNames() const = 0;
    // The PostScript names of a family's faces in a fixed order; empty for an unknown family.
    virtual std::vector<std::string> fontNamesForFamily(const std::string& family) const = 0;
    // The face of that PostScript name, else the regular face of that family, at the size.
    virtual RefPtr<Font> fontNamed(const std::string& name, double size) const = 0;
    virtual Ref<Font> systemFont(double size) const = 0;
    virtual Ref<Font> boldSystemFont(double size) const = 0;
    virtual Ref<Font> italicSystemFont(double size) const = 0;

private:
    uint64_t m_identity;
};

// One face of a catalogue, as a fixed catalogue is described and as fontconfig reports it.
struct FontFace {
    std::string postScriptName;
    std::vector<std::string> families; // the first is the one fonts report
    bool bold = false;
    bool italic = false;
    int weight = 80; // fontconfig's scale: 80 regular, 200 bold
};

// A catalogue of a fixed list of faces; the system faces are named by PostScript name.
class FixedFontCatalogue : public FontCatalogue {
public:
    FixedFontCatalogue(std::vector<FontFace> faces, std::string systemFace, std::string boldSystemFace,
                       std::string italicSystemFace);

    std::vector<std::string> familyNames() const override;
    std::vector<std::string> fontNamesForFamily(const std::string& family) const override;
    RefPtr<Font> fontNamed(const std::string& name, double size) const override;
    Ref<Font> systemFont(double size) const override;
    Ref<Font> boldSystemFont(double size) const override;
    Ref<Font> italicSystemFont(double size) const override;

protected:
    FixedFontCatalogue() = default;
    void setFaces(std::vector<FontFace> faces, std::string systemFace, std::string boldSystemFace,
                  std::string italicSystemFace);

private:
    const FontFace* faceNamed(const std::string& postScriptName) const;
    const FontFace* regularFaceOf(const std::string& family) const;
    Ref<Font> systemFace(const std::string& name, double size, bool bold, bool italic) const;

    std::vector<FontFace> m_faces; // sorted by PostScript name
    std::string m_systemFace, m_boldSystemFace, m_italicSystemFace;
};

// The system's fonts as fontconfig lists them, read once. The system fonts are what
// fontconfig matches for "sans-serif" in regular, bold and italic.
class FontconfigCatalogue : public FixedFontCatalogue {
public:
    FontconfigCatalogue();
};

} // namespace zy
