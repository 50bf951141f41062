// Writes the option lists of the front ends from the option table, as the C
// API lists it: the completion's, the page's, the README's table, the
// manual page's OPTIONS section, the C header's operations, the API
// docs' lists of them and the types of Python's methods. Each file keeps its own text around the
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

#include "api/options.h"
#include "codec/registry.h"

namespace {

// One value of an option. The kinds told apart here are i (whole number), r (real), n (format
// name) and f or t (files); the lists treat the others as plain words. The name of an optional
// value still has its brackets, which bare() takes off.
struct Value {
    std::string name;
    char kind;
    std::string example;  // "" for a file
};

// One option seen from two sides: the strings and list come from the C listing, row points into
// the table itself. list[v] and row->values[v] must be the same value, as the C generators use one
// index for both.
struct Row {
    std::string word, values, description;
    std::vector<Value> list;
    img_option_role role;
    bool inUsage;
    const img::api::OptionRow* row;  // the table's own, for what the C listing leaves out
};

bool isFile(char kind) { return kind == 'f' || kind == 't'; }

// Splits at by and drops empty parts, so doubled or trailing separators add nothing.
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
    // The same i goes to img_option_at and to optionTable, so the listing and the table must have
    // the same order and length.
    for (int i = 0; i < img_option_count(); ++i) {
        const img_option* o = img_option_at(i);
        Row row{o->word, o->values, o->description, {}, o->role, o->in_usage != 0, &img::api::optionTable[i]};
        for (int v = 0; v < o->value_count; ++v) {
            const img_option_value* value = img_option_value_at(i, v);
            // An optional value keeps the brackets it has in the usage text: "[json]".
            const std::string name = value->optional ? std::string("[") + value->name + "]" : value->name;
            row.list.push_back({name, value->kind, value->example});
        }
        rows.push_back(row);
    }
    return rows;
}

// Reads in binary so that line ends come through unchanged: main compares the result with the new
// text byte for byte.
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
    // The search for end starts at begin, so an end marker further up is not taken. A missing
    // begin gives npos for e as well, and one test covers both.
    const std::size_t b = text.find(begin);
    const std::size_t e = b == std::string::npos ? b : text.find(end, b);
    if (e == std::string::npos) throw std::runtime_error(file + " has no \"" + begin + "\" ... \"" + end + "\"");
    // Both cuts fall on line starts: from is just after begin's line, to is where end's line
    // starts. In "# A:\nold\n# B\n" they are 5 and 9, and only "old\n" goes. A marker can
    // therefore be just a part of its line, and body has to end in a line break or the end marker
    // would join its last line.
    const std::size_t from = text.find('\n', b) + 1;
    const std::size_t to = text.rfind('\n', e) + 1;
    return text.substr(0, from) + body + text.substr(to);
}

// A single-quoted JavaScript string: it's becomes 'it\'s'. Only the quote and the backslash are
// escaped, so the text must have no line breaks.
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
    // Builds the word list and three associative arrays keyed by the option's word. The texts go
    // between double quotes unescaped, so the table's names and examples must not hold characters
    // that bash treats specially there.
    std::string words, names, kinds, examples;
    for (const Row& row : rows) {
        words += (words.empty() ? "" : " ") + row.word;
        std::string n, k, x;
        for (const Value& v : row.list) {
            n += (n.empty() ? "" : "|") + v.name;
            k += v.kind;
            // A file has a letter in the kinds but no example, so the two can differ in length:
            // kinds "if" with the example 3 gives just "3". To pair them, walk the kinds and pass
            // over the files.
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
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can have.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

std::string page(const std::vector<Row>& rows) {
    std::string out = "self.IMAGE_OPTIONS = [\n";
    for (const Row& row : rows) {
        // The chain editor gets operations only; options of other roles are left out.
        if (row.role != IMG_ROLE_OPERATION) continue;
        out += "  { name: " + js(row.word) + ", values: [";
        for (std::size_t v = 0; v < row.list.size(); ++v) {
            const Value& value = row.list[v];
            // Kinds are reduced to four names here; a format name counts as a word.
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
        // Folds a run of equal kinds into one entry. The prefix test also matches an entry already
        // folded, so a third value changes nothing: i, i, i, r gives "`atoi` each, `atof`", and
        // two words give "words".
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
    // Escapes for roff, where a backslash starts an escape and a plain - may be set as a hyphen:
    // -blur is written \-blur.
    std::string out;
    for (const char c : s) out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
    return out;
}

// .BI sets its arguments in bold and italic by turns, so the quoted names, with their leading
// space, form one italic argument. headingWord must be able to read this form back; otherwise the
// next run would not find the entry's prose.
std::string heading(const Row& row) {
    if (row.list.empty()) return ".B " + roff(row.word) + "\n";
    std::string names;
    for (const Value& v : row.list) names += " " + v.name;
    return ".BI " + roff(row.word) + " \"" + names + "\"\n";
}

// The word of an entry's heading line (".B \-blur", ".BI \-crop " x ...""), or "".
std::string headingWord(const std::string& line) {
    std::string rest;
    // Cuts off the macro and its space, 3 characters for ".B " and 4 for ".BI ", and keeps the
    // escaped word.
    if (line.rfind(".B \\-", 0) == 0) rest = line.substr(3);
    else if (line.rfind(".BI \\-", 0) == 0) rest = line.substr(4);
    else return "";
    rest = rest.substr(0, rest.find(' '));
    std::string word;
    // Undoes roff's escape of the dash: at \- the index steps past the backslash and the - itself
    // is appended, so \-blur gives -blur.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest.compare(i, 2, "\\-") == 0) ++i;
        word += rest[i] == '\\' ? '-' : rest[i];
    }
    return word;
}

// Rebuilds the OPTIONS section: the lines before the first option stay as they are, the
// hand-written prose is collected by option word, and the entries are then written in the table's
// order with new headings. Text outside the section is not touched.
std::string manual(const std::string& text, const std::vector<Row>& rows, const std::string& file) {
    const std::string begin = ".SH OPTIONS\n";
    const std::size_t b = text.find(begin);
    if (b == std::string::npos) throw std::runtime_error(file + " has no OPTIONS section");
    const std::size_t from = b + begin.size();
    // The + 1 keeps the line break before the next .SH inside the section, so to is the start of
    // that heading's line.
    const std::size_t to = text.find("\n.SH ", from) + 1;
    std::istringstream section(text.substr(from, to - from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(section, line);) lines.push_back(line);

    // Each entry's prose, by the word of its heading.
    std::map<std::string, std::string> prose;
    std::string preamble, word;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A .TP opens an entry only when an option's heading follows. Any other .TP, such as one
        // in a list inside the prose, stays with the text around it.
        const std::string entry = lines[i] == ".TP" && i + 1 < lines.size() ? headingWord(lines[i + 1]) : "";
        if (!entry.empty()) {
            word = entry;
            prose[word];
            // Skips the heading line too, since heading() writes it anew.
            ++i;
        } else if (word.empty()) {
            preamble += lines[i] + "\n";
        } else {
            prose[word] += lines[i] + "\n";
        }
    }
    std::string out = preamble;
    // Only the table's rows are walked, so prose under a word the table does not hold is left out
    // of the new page.
    for (const Row& row : rows) {
        std::string body = prose[row.word];
        // A new option, or one whose entry has no text, starts with the table's description. From
        // the next run on that text counts as its prose and is kept, even when the description
        // changes.
        if (body.empty()) body = roff(sentence(row.description)) + "\n";
        out += ".TP\n" + heading(row) + body;
    }
    return text.substr(0, from) + out + text.substr(to);
}

// --- the operations of the C API and the API docs ------------------------

// "-FloydSteinbergDither" as floyd_steinberg_dither, "method no" as method_no.
std::string snake(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '-' && i == 0) continue;
        if (c == ' ') out += '_';
        else if (std::isupper(static_cast<unsigned char>(c))) {
            // An underscore goes in only where a capital follows a lower-case letter, so a run of
            // capitals stays together: RGBImage gives rgbimage. out is not empty here only when i
            // is at least 1, which keeps name[i - 1] in range.
            if (!out.empty() && std::islower(static_cast<unsigned char>(name[i - 1]))) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

// A name without the brackets of an optional value.
std::string bare(const std::string& name) { return name[0] == '[' ? name.substr(1, name.size() - 2) : name; }

// "method no" as methodNo.
std::string camel(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ') continue;
        // A letter after a space is raised, and the first character stays as it is.
        out += i > 0 && name[i - 1] == ' ' ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[i]))) : name[i];
    }
    return out;
}

// Each operation that works on one picture has its C function; those that
// work on the frames themselves (-append, -montage, -frame, -profile) are
// reached through img_apply.
bool hasCFunction(const Row& row) {
    return row.role == IMG_ROLE_OPERATION && row.row->frames != img::api::FrameUse::Whole;
}

// A whole number the row holds to 0..255 is a byte in C.
std::string cType(const Row& row, std::size_t v) {
    const img::api::ValueSpec& declared = row.row->values[v];
    // Each type ends in a space or a star, so that the name can follow directly; cDefinitions
    // looks at that last character to place the star its own way.
    switch (declared.kind) {
        case img::api::Kind::Whole:
            return declared.range && declared.range->min == 0 && declared.range->max == 255 ? "uint8_t " : "int32_t ";
        case img::api::Kind::Real: return "double ";
        default: return "const char *";
    }
}

// The header, the docs and the definitions all take the name from here, which keeps them in step:
// -blur is img_blur.
std::string cName(const Row& row) { return "img_" + snake(row.word); }

// A value's parameter, named apart from the function it is passed to (gamma's gamma).
std::string cParameter(const Row& row, std::size_t v) {
    // In the generated body a parameter of the same name would hide the function and the call
    // would not compile, hence gamma_value. The header uses this too, so both show the same names.
    const std::string name = snake(row.list[v].name);
    const char* function = row.row->run.function;
    return function && name == function ? name + "_value" : name;
}

// open, the parameters and close, wrapped as the rest of the code is, at 110 columns.
std::string wrapped(const std::string& open, const std::vector<std::string>& parameters, const std::string& close) {
    // Lines after the first are indented by the length of open, so parameters line up under the
    // first one. There must be at least one parameter, since close is attached to the last; both
    // callers start with the image.
    std::string out, line = open;
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        const std::string piece = parameters[p] + (p + 1 == parameters.size() ? close : ",");
        // Counts the space before the piece, and close with the last piece. The first parameter
        // stays on open's line however long it is.
        if (p > 0 && line.size() + 1 + piece.size() > 110) {
            out += line + "\n";
            line = std::string(open.size(), ' ') + piece;
        } else {
            line += (p > 0 ? " " : "") + piece;
        }
    }
    return out + line + "\n";
}

// The header's declarations.
std::string cDeclarations(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& row : rows) {
        if (!hasCFunction(row)) continue;
        std::vector<std::string> parameters{"img_image *image"};
        // One parameter for each value, also for the four bytes of a pixel, which must match the
        // signature cDefinitions writes.
        for (std::size_t v = 0; v < row.list.size(); ++v) parameters.push_back(cType(row, v) + cParameter(row, v));
        out += wrapped("IMG_API img_status " + cName(row) + "(", parameters, ");");
    }
    return out;
}

std::string usageOf(const Row& row) { return row.word + (row.values.empty() ? "" : " " + row.values); }

std::string cList(const std::vector<Row>& rows) {
    std::string out = "| function | option |\n|---|---|\n";
    for (const Row& row : rows) {
        if (!hasCFunction(row)) continue;
        std::string call = cName(row) + "(image";
        for (const Value& v : row.list) call += ", " + snake(v.name);
        out += "| `" + call + ")` | `" + usageOf(row) + "` |\n";
    }
    return out;
}

// "bottomMaskFileName" as "bottom mask file name", for the C API's refusal of a null one.
std::string spoken(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) out += ' ';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The C functions themselves: each checks its values against the row's
// ranges and calls the function the row calls.
std::string cDefinitions(const std::vector<Row>& rows) {
    std::string out =
        "// The C API's functions of the operations, written by tools/option_files.cpp from the option table:\n"
        "// each checks its values as the row does and calls the row's function. Not edited by hand.\n"
        "#include \"api/c_boundary.h\"\n#include \"api/options.h\"\n#include \"api/row_operations.h\"\n\n"
        "using namespace img;\nusing namespace img::api;\nusing namespace img::capi;\n\nextern \"C\" {\n";
    for (const Row& row : rows) {
        if (!hasCFunction(row)) continue;
        const img::api::RunCall& call = row.row->run;
        // Stops the whole run before a null name is made into a string; every row that
        // hasCFunction accepts needs a named function.
        if (!call.function) throw std::runtime_error(row.word + " has a C function but its row calls no named function");
        std::vector<std::string> parameters{"img_image* image"};
        std::string checks, arguments;
        for (std::size_t v = 0; v < row.list.size(); ++v) {
            const img::api::ValueSpec& declared = row.row->values[v];
            const std::string name = cParameter(row, v);
            std::string type = cType(row, v);
            // Moves the star to the type for C++: "const char *" loses its last two characters and
            // gets "* ", giving "const char* ".
            if (type.back() == '*') type = type.substr(0, type.size() - 2) + "* ";
            parameters.push_back(type + name);
            // Pointers are checked for null; a number is checked only when its range has a
            // refusal. The generated check finds the range by the value's index from 0 but is
            // given its position from 1, so the first value gives 0 and 1.
            if (type == "const char* ") checks += "        requirePointer(" + name + ", \"" + spoken(row.list[v].name) + "\");\n";
            else if (declared.range && declared.range->refusal)
                checks += "        rangeOf(\"" + row.word + "\", " + std::to_string(v) + ").check(" + name + ", " +
                          std::to_string(v + 1) + ");\n";
            const img::ValueRange* range = declared.range;
            // Four bytes in a row are passed as one Pixel. Only the first one's range is tested,
            // so a row with a 0..255 value followed by three or more others must mean a pixel. For
            // x, r, g, b, a this holds at v = 1; v += 3 and the loop's own step then lead to 5,
            // the end.
            if (range && range->min == 0 && range->max == 255 && v + 4 <= row.list.size()) {
                arguments += ", Pixel{" + name + ", " + cParameter(row, v + 1) + ", " + cParameter(row, v + 2) + ", " +
                             cParameter(row, v + 3) + "}";
                // The C signature still takes the other three one by one, as bytes, so they need
                // no range check.
                for (std::size_t k = 1; k < 4; ++k) parameters.push_back("uint8_t " + cParameter(row, v + k));
                v += 3;
                continue;
            }
            arguments += ", " + name;
        }
        out += "\n" + wrapped("img_status " + cName(row) + "(", parameters, ") {");
        // A function that returns a new picture gets the old one as const and its result is
        // returned from the lambda; the others change the picture they are given. The checks come
        // first in both, so a refused value never reaches the function.
        if (call.replaces)
            out += "    return replacePicture(image, [&](const Image& p) {\n" + checks + "        return " + call.function + "(p" +
                   arguments + ");\n    });\n}\n";
        else
            out += "    return changeInPlace(image, [&](Image& p) {\n" + checks + "        " + call.function + "(p" + arguments +
                   ");\n    });\n}\n";
    }
    return out + "\n}  // extern \"C\"\n";
}

// The rows bound to a function of the public C++ API (declared in headers).
std::string cppList(const std::vector<Row>& rows, const std::string& headers) {
    std::string out = "| function | option | the picture |\n|---|---|---|\n";
    for (const Row& row : rows) {
        const char* function = row.row->run.function;
        if (row.role != IMG_ROLE_OPERATION || !function) continue;
        // The space before and the bracket after make this a whole-name match: crop is not found
        // in " autocrop(".
        if (headers.find(std::string(" ") + function + "(") == std::string::npos) continue;
        std::string call = std::string(function) + "(image";
        for (std::size_t v = 0; v < row.list.size(); ++v) {
            // Four bytes in a row are the one Pixel the function takes.
            const img::ValueRange* range = row.row->values[v].range;
            // The same test as in cDefinitions, so that the docs group the same values as the C
            // functions do.
            if (range && range->min == 0 && range->max == 255 && v + 4 <= row.list.size()) {
                call += ", Pixel{" + row.list[v].name + ", " + row.list[v + 1].name + ", " + row.list[v + 2].name + ", " +
                        row.list[v + 3].name + "}";
                v += 3;
                continue;
            }
            call += ", " + camel(bare(row.list[v].name));
        }
        out += "| `" + call + ")` | `" + usageOf(row) + "` | " +
               (row.row->run.replaces ? "a new one (`ImagePtr`)" : "in place (`Image&`)") + " |\n";
    }
    return out;
}

// --- Python -------------------------------------------------------------

// What python/imagecore/_image.py says of its methods in its own words: the
// rows whose method it writes by hand (HAND_WRITTEN) and the words whose
// method has another name (_RENAMED), so that its lists are read, not copied.
struct PythonMethods {
    std::vector<std::string> handWritten;
    std::map<std::string, std::string> renamed;

    explicit PythonMethods(const std::string& source) {
        const std::vector<std::string> hand = quoted(source, "HAND_WRITTEN = {");
        const std::vector<std::string> pairs = quoted(source, "_RENAMED = {");
        handWritten = hand;
        // The strings of _RENAMED come as word, method, word, method, so two at a time make one
        // pair.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) renamed[pairs[i]] = pairs[i + 1];
    }

    bool byHand(const Row& row) const {
        for (const std::string& word : handWritten)
            if (word == row.word) return true;
        return false;
    }

    // As imagecore.method_name: "-edgeDetect" is edge_detect.
    std::string method(const Row& row) const {
        const auto found = renamed.find(row.word);
        return found != renamed.end() ? found->second : snake(row.word);
    }

private:
    // The double-quoted strings of the one-line literal after start.
    static std::vector<std::string> quoted(const std::string& source, const std::string& start) {
        // The line break in front means the literal must start at the beginning of a line; an
        // indented or later use of the name is not taken for it.
        const std::size_t at = source.find("\n" + start);
        if (at == std::string::npos) throw std::runtime_error("python/imagecore/_image.py has no " + start + "...}");
        // Takes the text up to and including the first closing brace, so no string inside may hold
        // one.
        const std::string line = source.substr(at + 1, source.find('}', at) - at);
        std::vector<std::string> out;
        // Leaving q on the closing quote makes the loop's next search start after it, at the next
        // opening one. This counts on quotes that come in pairs, without escaped ones inside.
        for (std::size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
            const std::size_t close = line.find('"', q + 1);
            out.push_back(line.substr(q + 1, close - q - 1));
            q = close;
        }
        return out;
    }
};

// As imagecore.parameter_name: "maskSize" is mask_size, "method no" method_no.
std::string parameterName(const std::string& name) {
    // gap remembers that characters outside letters, digits and _ were passed over; however many
    // they were, they become one underscore before the next kept character.
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '_') {
            gap = true;
            continue;
        }
        // A capital after a lower-case letter or a digit gets an underscore as well: mask2Size
        // gives mask2_size. After a gap there is still just one.
        if (gap || (std::isupper(c) && i > 0 && (std::islower(static_cast<unsigned char>(name[i - 1])) ||
                                                 std::isdigit(static_cast<unsigned char>(name[i - 1])))))
            out += '_';
        gap = false;
        out += static_cast<char>(std::tolower(c));
    }
    // A gap at the end leaves an underscore too, so "x%" is x_.
    return gap ? out + '_' : out;
}

std::vector<std::string> parameterNames(const Row& row) {
    std::vector<std::string> names;
    // The brackets have to go first, as parameterName would take them for gaps and make _json_ of
    // [json].
    for (const Value& value : row.list) names.push_back(parameterName(bare(value.name)));
    return names;
}

// The operations whose methods Python makes from the table.
std::vector<const Row*> madeMethods(const std::vector<Row>& rows, const PythonMethods& python) {
    // The pointers lead into rows, so they hold only while that vector lives and does not grow.
    std::vector<const Row*> made;
    for (const Row& row : rows)
        if (row.role == IMG_ROLE_OPERATION && !python.byHand(row)) made.push_back(&row);
    return made;
}

std::string pythonList(const std::vector<Row>& rows, const PythonMethods& python) {
    std::string out = "| method | option |\n|---|---|\n";
    for (const Row* row : madeMethods(rows, python)) {
        std::string call = python.method(*row) + "(";
        const std::vector<std::string> names = parameterNames(*row);
        for (std::size_t v = 0; v < names.size(); ++v) call += (v ? ", " : "") + names[v];
        out += "| `" + call + ")` | `" + usageOf(*row) + "` |\n";
    }
    return out;
}

// The made methods as mypy is to see them, in the class Image.
std::string pythonTypes(const std::vector<Row>& rows, const PythonMethods& python) {
    // TYPE_CHECKING is false when Python runs, so these stubs are seen by the type checker alone
    // and do not replace the methods made at run time.
    std::string out = "    if TYPE_CHECKING:\n";
    for (const Row* row : madeMethods(rows, python)) {
        std::string line = "        def " + python.method(*row) + "(self";
        const std::vector<std::string> names = parameterNames(*row);
        for (std::size_t v = 0; v < names.size(); ++v) {
            const char kind = row->list[v].kind;
            // The brackets are still on the name here and mark the value as optional. It gets None
            // as its default, so in the table it must come after the required ones: Python refuses
            // a parameter without a default behind one that has it.
            const bool optional = row->list[v].name[0] == '[';
            const std::string type = kind == 'i' ? "int" : kind == 'r' ? "float" : isFile(kind) ? "PathLike" : "str";
            line += ", " + names[v] + ": " + (optional ? "Optional[" + type + "] = None" : type);
        }
        out += "\n" + line + ") -> Image: ...\n";
    }
    return out;
}

// --- the lists made from the codec table ----------------------------------

// "a, b, c and d" (or "or").
std::string listed(const std::vector<std::string>& items, const std::string& last) {
    // The word last goes before the final item only: three items give "a, b and c", two "a and b",
    // and one stands alone.
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " " + last + " " : ", ") + items[i];
    return out;
}

// Names the formats for which which answers true, in the order of the codec table.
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
            // For ".jpg .jpeg" the first is next to last and gives ".B .jpg" and a line "or", the
            // second gives ".BR .jpeg ,". A format with one extension never meets this test. The
            // last extension of the last format gets .B, so the list ends without a comma.
            const bool beforeOr = i + 2 == e.size();
            const bool end = i + 1 == e.size() && f + 1 == formats.size();
            out += (beforeOr || end ? ".B " : ".BR ") + e[i] + (beforeOr || end ? "\n" : " ,\n");
            if (beforeOr) out += "or\n";
        }
    }
    return out;
}

// The completion's glob of picture files: "[bB][mM][pP]|..." for every extension.
std::string completionExtensions() {
    std::string out;
    for (const img::codec::Codec* c = img::codec::codecsBegin(); c != img::codec::codecsEnd(); ++c)
        for (const std::string& extension : split(c->extensions, ' ')) {
            out += out.empty() ? "" : "|";
            // Drops the dot, which the pattern has in front of the group. Letters match in both
            // cases and other characters stand as they are: .jp2 becomes [jJ][pP]2.
            for (const char e : extension.substr(1)) {
                const unsigned char u = static_cast<unsigned char>(e);
                out += std::isalpha(u) ? std::string("[") + e + static_cast<char>(std::toupper(u)) + "]" : std::string(1, e);
            }
        }
    return "_image_pictures='!*.@(" + out + ")'\n";
}

std::string manualQuality() {
    return "(whole number, 1..100) The quality of every later lossy write (" +
           listed(qualityFormats(img::codec::takesQuality), "and") + "; default 90); 100 with " +
           listed(qualityFormats(img::codec::losslessAtFullQuality), "and") + " writes it lossless.\n";
}

std::string pythonQuality() {
    const std::string lossless = listed(qualityFormats(img::codec::losslessAtFullQuality), "and");
    return "`write` and `encode` take `quality` (a whole number 1..100, for " +
           listed(qualityFormats(img::codec::takesQuality), "and") + "; 100 with " + lossless +
           " is lossless) and `lossless` (`True` for lossless " + lossless + " at any quality).\n";
}

// A path relative to the source tree and the full new text of that file, not just its generated
// part.
struct Generated {
    std::string path, text;
};

// Makes every new text in memory and writes nothing. A missing marker or unreadable file throws
// from here, before main has changed any file.
std::vector<Generated> generate(const std::string& tree) {
    const std::vector<Row> rows = table();
    std::vector<Generated> files;
    // A file with several lists takes each on the text the last one left.
    const auto between = [&](const std::string& path, const std::string& begin, const std::string& end,
                             const std::string& body) {
        for (Generated& file : files)
            if (file.path == path) {
                file.text = replaceBetween(file.text, begin, end, body, path);
                return;
            }
        // Only the first list of a path reads the disk. Reading again for the second would lose
        // the first, since neither is written yet.
        files.push_back({path, replaceBetween(read(tree + "/" + path), begin, end, body, path)});
    };
    between("completion/image.bash", "# The option table:", "# End of the option table.", completion(rows));
    between("completion/image.bash", "# Picture files by their extensions, in any case: from the codec table",
            "# End of the extensions.", completionExtensions());
    between("web/options.js", "// The option table:", "// End of the option table.", page(rows));
    between("README.md", "<!-- The option table:", "<!-- End of the option table. -->", readme(rows));
    // The page is handled apart from between: manual() starts from the file, both replacements
    // work on its result, and the page is added once. Their markers must be in text that manual()
    // keeps.
    std::string man = manual(read(tree + "/doc/image.1"), rows, "doc/image.1");
    man = replaceBetween(man, ".\\\" The extensions, from the codec table:", ".\\\" End of the extensions.",
                         manualExtensions(), "doc/image.1");
    man = replaceBetween(man, ".\\\" The formats of -quality, from the codec table:", ".\\\" End of the formats.",
                         manualQuality(), "doc/image.1");
    files.push_back({"doc/image.1", man});
    between("doc/python.md", "<!-- The formats of quality, from the codec table:", "<!-- End of the formats. -->",
            pythonQuality());
    between("include/image/image.h", "/* The operations, from the option table:", "/* End of the operations. */",
            cDeclarations(rows));
    // This file is generated whole, without markers, so it need not exist beforehand and nothing
    // written into it by hand survives an update.
    files.push_back({"api/c_operations_table.cpp", cDefinitions(rows)});
    between("doc/c-api.md", "<!-- The operations, from the option table:", "<!-- End of the operations. -->", cList(rows));
    // The two headers are searched as one text, so a function declared in either is listed.
    const std::string headers = read(tree + "/include/image/operations.hpp") + read(tree + "/include/image/picture.hpp");
    between("doc/cpp-api.md", "<!-- The operations, from the option table:", "<!-- End of the operations. -->",
            cppList(rows, headers));
    // The hand-written and renamed methods are read before the lists that depend on them are made;
    // both Python lists use this one object and so name the same methods.
    const PythonMethods python(read(tree + "/python/imagecore/_image.py"));
    between("doc/python.md", "<!-- The methods of the option table, from the table:", "<!-- End of the methods. -->",
            pythonList(rows, python));
    between("python/imagecore/_image.py", "    # The methods of the option table, from the table:", "    # End of the methods.",
            pythonTypes(rows, python));
    return files;
}

}  // namespace

// Status 0 means that all is up to date or was written, 1 that check found a stale file, 2 a wrong
// call or an error.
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
            // Opening the file first makes a missing one count as stale, where read() would throw.
            // A file that already matches is not written again, so its time stays and a build does
            // not redo what depends on it.
            if (std::ifstream(path, std::ios::binary) && read(path) == file.text) continue;
            if (!update) {
                std::cerr << file.path << " is not what the option table makes of it; "
                          << "run: cmake --build build --target option_files\n";
                // Goes on to the next file, so that one check names every stale one.
                ++stale;
                continue;
            }
            std::ofstream out(path, std::ios::binary);
            out << file.text;
            // Output is buffered, so a full disk may show only at the flush; a file that could not
            // be opened is caught here as well.
            if (!out.flush()) throw std::runtime_error("cannot write " + path);
            std::cout << "wrote " << file.path << "\n";
        }
        return stale ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "image_option_files: " << e.what() << "\n";
        return 2;
    }
}
