// ICC profiles read through Little CMS; only their numbers are taken.
#include <lcms2.h>

#include <memory>
#include <type_traits>

#include "codec/icc.h"
#include "core/owned.h"

namespace img::codec {

namespace {

// Drops the library's messages: a failure is told only by the string readMatrixShaper returns.
void quiet(cmsContext, cmsUInt32Number, const char*) {}

// The parameters of each parametric type, as Little CMS numbers them (ICC's + 1).
int parameterCount(int type) {
    // Indexed by the library's type number; entry 0 is filler, as types start at 1.
    static const int counts[] = {0, 1, 3, 4, 5, 7};
    return type >= 1 && type <= 5 ? counts[type] : 0;
}

}  // namespace

// On failure out may be partly filled, since channels are stored one by one as they are read.
std::string readMatrixShaper(const std::vector<std::uint8_t>& bytes, MatrixShaper& out) {
    const Owned<std::remove_pointer_t<cmsContext>, cmsDeleteContext> context(cmsCreateContext(nullptr, nullptr));
    if (!context) return "cannot be read (not enough memory)";
    cmsSetLogErrorHandlerTHR(context.get(), quiet);
    // Declared after the context, so it is closed before the context it was opened in is deleted.
    const Owned<void, cmsCloseProfile> profile(
        cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return "cannot be read";
    cmsHPROFILE h = profile.get();
    // Asked first, because cmsIsMatrixShaper also accepts a gray profile that has a tone curve.
    if (cmsGetColorSpace(h) != cmsSigRgbData) return "is not an RGB profile";
    if (!cmsIsMatrixShaper(h)) return "has no colorant matrix and tone curves";
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int k = 0; k < 3; ++k) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorants[k]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, curves[k]));
        // A tag can be present and still fail to parse, which gives null here.
        if (!xyz || !curve) return "lacks a colorant or a tone curve";
        out.colorants[k][0] = xyz->X;
        out.colorants[k][1] = xyz->Y;
        out.colorants[k][2] = xyz->Z;
        ToneCurve& c = out.curves[k];
        const int type = cmsGetToneCurveParametricType(curve);
        if (type >= 1 && type <= 5) {
            // Library type 4 becomes 3 here and copies five parameters, g a b c d; e and f keep
            // what they held.
            c.type = type - 1;
            const double* params = cmsGetToneCurveParams(curve);
            for (int j = 0; j < parameterCount(type); ++j) c.params[j] = params[j];
        } else if (type == 0) {
            // A table curve: the entries are the file's own.
            c.type = -1;
            const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
            // Copied, because the table belongs to the profile, which closes on return.
            c.table.assign(table, table + cmsGetToneCurveEstimatedTableEntries(curve));
        } else {
            // Negative types, the library's inverted curves, end here.
            return "has a tone curve of a kind not handled";
        }
    }
    return {};
}

}  // namespace img::codec
