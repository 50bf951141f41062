// The option table's chain as a pipeline of rows: a planner that says
// whether the words can stream, and a runner that connects the reader, the
// rows' stages and the writers, each on a thread of its own over the one
// scheduler. A row without a stage runs on the whole picture at its place.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/options.h"
#include "core/parallel.h"
#include "core/pipeline.h"
#include "image/io.hpp"
#include "image/options.hpp"

namespace img::api {

namespace {

struct Step {
    const OptionRow* row;
    const char* const* values;  // the words after the option word
};

struct Plan {
    const char* inputPath = nullptr;  // -i, else the front end's stream
    ReadHint hint;                    // what follows the read
    const char* readWord = "";        // the word the read is told under
    std::vector<Step> steps;          // every other word, in order
    int outputs = 0;                  // -o
};

// A plan where every word is a known option with its values, and at most
// one -i comes before anything needs a picture; false otherwise.
bool makePlan(int count, const char* const* words, Plan& plan) {
    bool needed = false;  // a picture has been needed
    for (int cursor = 0; cursor < count;) {
        const char* word = words[cursor];
        const OptionRow* row = word[0] == '-' ? findOption(word) : nullptr;
        if (!row || count - cursor < row->words || row->role == Role::Front) return false;
        if (row->role == Role::Reads) {
            if (needed || plan.inputPath) return false;
            plan.inputPath = words[cursor + 1];
            plan.readWord = word;
            plan.hint = readHintAt(count, words, cursor + row->words);
        } else {
            if (row->check != Check::Setting) needed = true;
            if (row->role == Role::Writes) ++plan.outputs;
            plan.steps.push_back({row, words + cursor + 1});
        }
        cursor += row->words;
    }
    if (!plan.inputPath) {
        // The read meets the first word that needs a picture.
        for (const Step& step : plan.steps)
            if (step.row->check != Check::Setting) {
                plan.hint = readHintAt(count, words, static_cast<int>(step.values - 1 - words));
                plan.readWord = step.row->word;
                break;
            }
    }
    return true;
}

// An -o of the chain: its queue, its file and how it is written.
struct Output {
    pipeline::RowQueue rows;
    PictureInfo info;
    const char* path = nullptr;
    ChainOutputs file;
};

// A context for a row run at its place on a whole picture (or, for a
// setting, on none).
struct WholeRun {
    ImagePtr picture;
    std::function<ImagePtr()> noInput;
    ChainOutputs unused;
};

}  // namespace

bool streamChain(int count, const char* const* words, const ChainStreams& streams, const WarningSink& warn,
                 ChainFiles& files) {
    checkChain(count, words, files);
    if (executionPath() == ExecutionPath::Reference || !concurrentTasksRun()) return false;
    Plan plan;
    if (!makePlan(count, words, plan)) return false;
    if (!plan.inputPath && !streams.input) return false;
    const bool toStream = !streams.result && !files.writesFiles;
    if (toStream && !streams.output) return false;

    // The chain's operations, on whichever threads, count into its own sink.
    ExecutionContext settings;
    settings.progress = files.progress;
    const ExecutionScope scope(settings);
    struct Done {
        ProgressSink* sink;
        ~Done() {
            if (sink) sink->option("");
        }
    } done{files.progress};
    if (files.progress) files.progress->option(plan.readWord);
    pipeline::Run run;
    pipeline::RowQueue decoded;
    run.watch(decoded);
    std::vector<std::unique_ptr<Output>> outputs;
    for (int k = 0; k < plan.outputs; ++k) {
        outputs.push_back(std::make_unique<Output>());
        run.watch(outputs.back()->rows);
    }
    pipeline::RowQueue result;
    run.watch(result);
    PictureInfo resultInfo;

    // The chain: each step opens once the one before is open, so a row
    // runs, and warns, in the order of the words.
    run.add([&] {
        decoded.open();
        pipeline::RowInput* last = &decoded;
        std::vector<pipeline::StagePtr> stages;
        int written = 0;
        for (const Step& step : plan.steps) {
            const OptionRow& row = *step.row;
            const Values values{step.values, row.word, &warn};
            if (files.progress) files.progress->option(row.word);
            pipeline::StagePtr stage;
            if (row.role == Role::Writes) {
                Output& out = *outputs[static_cast<std::size_t>(written++)];
                out.info = files.picture;
                out.path = step.values[0];
                stage = std::make_unique<pipeline::TeeStage>(out.rows);
            } else if (row.check == Check::Setting) {
                WholeRun none;
                Context context(none.picture, none.noInput, files, none.unused);
                row.run(context, values);
                continue;
            } else if (row.stage) {
                stage = row.stage(values);
                if (!stage) continue;
            } else {
                stage = std::make_unique<pipeline::WholeStage>([&files, &row, values](ImagePtr picture) {
                    WholeRun whole;
                    whole.picture = std::move(picture);
                    Context context(whole.picture, whole.noInput, files, whole.unused);
                    row.run(context, values);
                    return std::move(whole.picture);
                });
            }
            stage->connect(*last);
            stage->open();
            last = stage.get();
            stages.push_back(std::move(stage));
        }
        if (toStream || streams.result) {
            resultInfo = files.picture;
            if (!files.outputFormat.empty()) resultInfo.format = files.outputFormat;
            result.begin(last->width, last->height, last->sampling);
            for (std::int32_t y = 0; y < last->height; ++y) result.push(last->next());
        }
        last->finish();
    });

    // The reader: whole pictures for now, handed on row by row.
    run.add([&] {
        ImagePtr picture;
        if (plan.inputPath) {
            picture = readPicture(plan.inputPath, files.picture, plan.hint);
        } else {
            std::FILE* stream = streams.input();
            picture = readPicture(stream, streams.inputName, files.picture, plan.hint);
        }
        decoded.begin(picture->width, picture->height, picture->samplingMethod);
        for (std::int32_t y = 0; y < picture->height; ++y)
            decoded.push(picture->pixels + static_cast<std::size_t>(y) * picture->width);
    });

    for (const std::unique_ptr<Output>& o : outputs)
        run.add([&out = *o] {
            out.rows.open();
            const ImagePtr picture = pipeline::gather(out.rows);
            out.file.add(*picture, out.path, out.info);
        });

    if (toStream || streams.result)
        run.add([&] {
            result.open();
            ImagePtr picture = pipeline::gather(result);
            if (streams.result) {
                *streams.result = std::move(picture);
                return;
            }
            writePicture(*picture, streams.output(), resultInfo);
        });

    run.run();
    for (const std::unique_ptr<Output>& o : outputs) o->file.commit();
    return true;
}

}  // namespace img::api
