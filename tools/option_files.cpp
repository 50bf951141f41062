// Writes the option lists of the front ends from the option table, as the C
// API lists it: the completion's, the page's, the README's table and the
// manual page's OPTIONS section. Each file keeps its own text around the
// generated part; the manual page also keeps each option's prose, found by
// its heading, so only the list, the order and the headings come from here.
//
//   image_option_files update <source tree>   rewrites the files
//   image_option_files check <source tree>    status 1 if any is stale
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <image/image.h>

#include "codec/registry.h"

namespace {

struct Value {
    std::string name;
    char kind;
    std::string example;  // "" for a file
};

struct Row {
    std::string word, values, description;
    std::vector<Value> list;
    img_option_role role;
    bool inUsage;
};

bool isFile(char kind) { return kind == 'f' || kind == 't'; }

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::vector<Row> table() {
    std::vector<Row> rows;
    for (int i = 0; i < img_option_count(); ++i) {
        const img_option* o = img_option_at(i);
        Row row{o->word, o->values, o->description, {}, o->role, o->in_usage != 0};
        // "<x> <method no>": the names between the brackets; an optional
        // value keeps its own: "[json]".
        std::vector<std::string> names;
        for (std::size_t at = row.values.find_first_of("<["); at != std::string::npos;
             at = row.values.find_first_of("<[", at + 1)) {
            if (row.values[at] == '[')
                names.push_back(row.values.substr(at, row.values.find(']', at) - at + 1));
            else
                names.push_back(row.values.substr(at + 1, row.values.find('>', at) - at - 1));
        }
        const std::vector<std::string> examples = split(o->examples, ' ');
        std::size_t next = 0;
        for (int v = 0; v < o->value_count; ++v) {
            const char kind = o->kinds[v];
            row.list.push_back({names.at(static_cast<std::size_t>(v)), kind, isFile(kind) ? "" : examples.at(next++)});
        }
        rows.push_back(row);
    }
    return rows;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text between the line holding begin and the line holding end,
// replaced by body (both marker lines stay).
std::string replaceBetween(const std::string& text, const std::string& begin, const std::string& end,
                           const std::string& body, const std::string& file) {
    const std::size_t b = text.find(begin);
    const std::size_t e = b == std::string::npos ? b : text.find(end, b);
    if (e == std::string::npos) throw std::runtime_error(file + " has no \"" + begin + "\" ... \"" + end + "\"");
    const std::size_t from = text.find('\n', b) + 1;
    const std::size_t to = text.rfind('\n', e) + 1;
    return text.substr(0, from) + body + text.substr(to);
}

std::string js(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// --- the bash completion -------------------------------------------------

std::string completion(const std::vector<Row>& rows) {
    std::string words, names, kinds, examples;
    for (const Row& row : rows) {
        words += (words.empty() ? "" : " ") + row.word;
        std::string n, k, x;
        for (const Value& v : row.list) {
            n += (n.empty() ? "" : "|") + v.name;
            k += v.kind;
            if (!isFile(v.kind)) x += (x.empty() ? "" : " ") + v.example;
        }
        names += "  [" + row.word + "]=\"" + n + "\"\n";
        kinds += "  [" + row.word + "]=\"" + k + "\"\n";
        examples += "  [" + row.word + "]=\"" + x + "\"\n";
    }
    return "_image_options=\"" + words + "\"\n" + "declare -gA _image_names=(\n" + names + ")\n" +
           "declare -gA _image_kinds=(\n" + kinds + ")\n" + "declare -gA _image_examples=(\n" + examples + ")\n";
}

// --- the page's chain editor ---------------------------------------------

// "keeps ..." as "Keeps ...."
std::string sentence(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

std::string page(const std::vector<Row>& rows) {
    std::string out = "self.IMAGE_OPTIONS = [\n";
    for (const Row& row : rows) {
        if (row.role != IMG_ROLE_OPERATION) continue;
        out += "  { name: " + js(row.word) + ", values: [";
        for (std::size_t v = 0; v < row.list.size(); ++v) {
            const Value& value = row.list[v];
            const char* kind = value.kind == 'i' ? "int" : value.kind == 'r' ? "real" : isFile(value.kind) ? "file" : "word";
            out += std::string(v ? ", " : "") + "{ name: " + js(value.name) + ", kind: '" + kind + "', start: " +
                   js(value.example) + " }";
        }
        out += "],\n    about: " + js(sentence(row.description)) + " },\n";
    }
    return out + "];\n";
}

// --- the README's table --------------------------------------------------

std::string conversions(const Row& row) {
    std::vector<std::string> kinds;
    for (const Value& v : row.list) {
        const std::string kind = v.kind == 'i' ? "`atoi`" : v.kind == 'r' ? "`atof`" : isFile(v.kind) ? "file name"
                               : v.kind == 'n'                            ? "format name" : "word";
        if (!kinds.empty() && kinds.back().rfind(kind, 0) == 0) {
            if (kinds.back() == kind) kinds.back() += kind[0] == '`' ? " each" : "s";
        } else {
            kinds.push_back(kind);
        }
    }
    std::string out;
    for (const std::string& k : kinds) out += (out.empty() ? "" : ", ") + k;
    return out;
}

std::string readme(const std::vector<Row>& rows) {
    std::string out = "| option | values | what it does |\n|---|---|---|\n";
    for (const Row& row : rows)
        out += "| `" + row.word + (row.values.empty() ? "" : " " + row.values) + "` |" +
               (row.list.empty() ? "" : " " + conversions(row) + " ") + "| " + row.description + " |\n";
    return out;
}

// --- the manual page -----------------------------------------------------

std::string roff(const std::string& s) {
    std::string out;
    for (const char c : s) out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
    return out;
}

std::string heading(const Row& row) {
    if (row.list.empty()) return ".B " + roff(row.word) + "\n";
    std::string names;
    for (const Value& v : row.list) names += " " + v.name;
    return ".BI " + roff(row.word) + " \"" + names + "\"\n";
}

// The word of an entry's heading line (".B \-blur", ".BI \-crop " x ...""), or "".
std::string headingWord(const std::string& line) {
    std::string rest;
    if (line.rfind(".B \\-", 0) == 0) rest = line.substr(3);
    else if (line.rfind(".BI \\-", 0) == 0) rest = line.substr(4);
    else return "";
    rest = rest.substr(0, rest.find(' '));
    std::string word;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest.compare(i, 2, "\\-") == 0) ++i;
        word += rest[i] == '\\' ? '-' : rest[i];
    }
    return word;
}

std::string manual(const std::string& text, const std::vector<Row>& rows, const std::string& file) {
    const std::string begin = ".SH OPTIONS\n";
    const std::size_t b = text.find(begin);
    if (b == std::string::npos) throw std::runtime_error(file + " has no OPTIONS section");
    const std::size_t from = b + begin.size();
    const std::size_t to = text.find("\n.SH ", from) + 1;
    std::istringstream section(text.substr(from, to - from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(section, line);) lines.push_back(line);

    // Each entry's prose, by the word of its heading.
    std::map<std::string, std::string> prose;
    std::string preamble, word;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string entry = lines[i] == ".TP" && i + 1 < lines.size() ? headingWord(lines[i + 1]) : "";
        if (!entry.empty()) {
            word = entry;
            prose[word];
            ++i;
        } else if (word.empty()) {
            preamble += lines[i] + "\n";
        } else {
            prose[word] += lines[i] + "\n";
        }
    }
    std::string out = preamble;
    for (const Row& row : rows) {
        std::string body = prose[row.word];
        if (body.empty()) body = roff(sentence(row.description)) + "\n";
        out += ".TP\n" + heading(row) + body;
    }
    return text.substr(0, from) + out + text.substr(to);
}

// --- the lists made from the codec table ----------------------------------

// "a, b, c and d" (or "or").
std::string listed(const std::vector<std::string>& items, const std::string& last) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " " + last + " " : ", ") + items[i];
    return out;
}

std::vector<std::string> qualityFormats(bool (*which)(img::codec::Format)) {
    std::vector<std::string> names;
    for (const img::codec::Codec* c = img::codec::codecsBegin(); c != img::codec::codecsEnd(); ++c)
        if (which(c->format)) names.push_back(img::codec::documentName(c->format));
    return names;
}

// -o's extensions as roff: ".BR .bmp ," a line, a format's last two joined by "or".
std::string manualExtensions() {
    std::vector<std::vector<std::string>> formats;
    for (const img::codec::Codec* c = img::codec::codecsBegin(); c != img::codec::codecsEnd(); ++c)
        formats.push_back(split(c->extensions, ' '));
    std::string out;
    for (std::size_t f = 0; f < formats.size(); ++f) {
        const std::vector<std::string>& e = formats[f];
        for (std::size_t i = 0; i < e.size(); ++i) {
            const bool beforeOr = i + 2 == e.size();
            const bool end = i + 1 == e.size() && f + 1 == formats.size();
            out += (beforeOr || end ? ".B " : ".BR ") + e[i] + (beforeOr || end ? "\n" : " ,\n");
            if (beforeOr) out += "or\n";
        }
    }
    return out;
}

std::string manualQuality() {
    return "(whole number, 1..100) The quality of every later lossy write (" +
           listed(qualityFormats(img::codec::takesQuality), "and") + "; default 90); 100 with " +
           listed(qualityFormats(img::codec::losslessAtFullQuality), "and") + " writes it lossless.\n";
}

std::string pythonQuality() {
    return "`write` and `encode` take `quality` (a whole number 1..100, for " +
           listed(qualityFormats(img::codec::takesQuality), "and") + "; 100 with " +
           listed(qualityFormats(img::codec::losslessAtFullQuality), "and") +
           " is lossless) and `lossless` (`True` for lossless WebP at any quality).\n";
}

struct Generated {
    std::string path, text;
};

std::vector<Generated> generate(const std::string& tree) {
    const std::vector<Row> rows = table();
    std::vector<Generated> files;
    const auto between = [&](const std::string& path, const std::string& begin, const std::string& end,
                             const std::string& body) {
        files.push_back({path, replaceBetween(read(tree + "/" + path), begin, end, body, path)});
    };
    between("completion/image.bash", "# The option table:", "# End of the option table.", completion(rows));
    between("web/options.js", "// The option table:", "// End of the option table.", page(rows));
    between("README.md", "<!-- The option table:", "<!-- End of the option table. -->", readme(rows));
    std::string man = manual(read(tree + "/doc/image.1"), rows, "doc/image.1");
    man = replaceBetween(man, ".\\\" The extensions, from the codec table:", ".\\\" End of the extensions.",
                         manualExtensions(), "doc/image.1");
    man = replaceBetween(man, ".\\\" The formats of -quality, from the codec table:", ".\\\" End of the formats.",
                         manualQuality(), "doc/image.1");
    files.push_back({"doc/image.1", man});
    between("doc/python.md", "<!-- The formats of quality, from the codec table:", "<!-- End of the formats. -->",
            pythonQuality());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "update" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: image_option_files update|check <source tree>\n";
        return 2;
    }
    const bool update = std::string(argv[1]) == "update";
    const std::string tree = argv[2];
    try {
        int stale = 0;
        for (const Generated& file : generate(tree)) {
            const std::string path = tree + "/" + file.path;
            if (read(path) == file.text) continue;
            if (!update) {
                std::cerr << file.path << " is not what the option table makes of it; "
                          << "run: cmake --build build --target option_files\n";
                ++stale;
                continue;
            }
            std::ofstream out(path, std::ios::binary);
            out << file.text;
            if (!out.flush()) throw std::runtime_error("cannot write " + path);
            std::cout << "wrote " << file.path << "\n";
        }
        return stale ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "image_option_files: " << e.what() << "\n";
        return 2;
    }
}
