/*
 * Packs chosen entries of a folder into one archive through libzip when IMAGE_HAVE_ZIP is defined;
 * without it the same two functions answer false and throw. zipFolder gathers and sorts all paths
 * first, then adds the directories, then the files. Adding a file only registers its path: libzip
 * reads the contents when zip_close writes the archive, so the files must stay in place until
 * then. A failure while adding or closing goes through one catch, which drops the handle.
 */
#include "tiles/zip.h"

#include <algorithm>
#include <string>

#include "image/error.hpp"

#ifdef IMAGE_HAVE_ZIP
#include <zip.h>
#endif

namespace img::tiles {

#ifdef IMAGE_HAVE_ZIP

namespace {

[[noreturn]] void fail(const std::filesystem::path& archive, const std::string& reason) {
    throw OutputError("cannot write " + std::string(reinterpret_cast<const char*>(archive.u8string().c_str())) + ": " + reason);
}

}  // namespace

bool zipBuiltIn() { return true; }

void zipFolder(const std::filesystem::path& folder, const std::vector<std::string>& entries,
               const std::filesystem::path& archive) {
    namespace fs = std::filesystem;
    int error = 0;
    zip_t* zip = zip_open(reinterpret_cast<const char*>(archive.u8string().c_str()), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        // With no handle to ask, the reason comes from the int code; it is copied into a string
        // before zip_error_fini releases the error.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string reason = zip_error_strerror(&e);
        zip_error_fini(&e);
        fail(archive, reason);
    }
    // In name order, so that the archive is the same bytes every time.
    std::vector<fs::path> files, folders;
    for (const std::string& entry : entries) {
        const fs::path top = folder / fs::path(std::u8string(reinterpret_cast<const char8_t*>(entry.c_str())));
        if (fs::is_directory(top)) {
            folders.push_back(top);
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(top))
                (e.is_directory() ? folders : files).push_back(e.path());
        } else {
            files.push_back(top);
        }
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // Paths become archive names with forward slashes: out/a/b.png below out is a/b.png.
    const auto nameOf = [&](const fs::path& p) {
        return std::string(reinterpret_cast<const char*>(p.lexically_relative(folder).generic_u8string().c_str()));
    };
    try {
        // A fixed time, so that two runs give the same archive.
        constexpr time_t fixedTime = 315532800;
        for (const fs::path& d : folders) {
            const zip_int64_t index = zip_dir_add(zip, nameOf(d).c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0) fail(archive, zip_strerror(zip));
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), fixedTime, 0);
        }
        for (const fs::path& f : files) {
            zip_source_t* source = zip_source_file(zip, reinterpret_cast<const char*>(f.u8string().c_str()), 0, -1);
            if (!source) fail(archive, zip_strerror(zip));
            const zip_int64_t index = zip_file_add(zip, nameOf(f).c_str(), source, ZIP_FL_ENC_UTF_8);
            // libzip owns the source only once the add succeeds, so after a failed add it is freed
            // here.
            if (index < 0) {
                zip_source_free(source);
                fail(archive, zip_strerror(zip));
            }
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), fixedTime, 0);
        }
        // A failed zip_close leaves the handle open, which is why the catch below still has to
        // discard it.
        if (zip_close(zip) < 0) fail(archive, zip_strerror(zip));
    } catch (...) {
        zip_discard(zip);
        throw;
    }
}

#else

bool zipBuiltIn() { return false; }

void zipFolder(const std::filesystem::path&, const std::vector<std::string>&, const std::filesystem::path&) {
    throw UnsupportedFormat("this build has no .zip container (libzip was not found)");
}

#endif

}  // namespace img::tiles
