// The one runner: every front end's chain, from its endpoints through the
// plan to its endpoints. The plan streams where its words allow; otherwise,
// or on the reference path, each row runs over the whole picture. Either
// way the reads, the warnings and the last picture's write are made here.
#include <cerrno>
#include <cstring>
#include <string>

#include "api/chain.h"
#include "api/info.h"
#include "api/picture_file.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/redirected_file.h"
#include "core/parallel.h"
#include "image/io.hpp"
#include "image/options.hpp"

namespace img::api {

void tellReaderWarnings(ChainFiles& files, const char* fileName, const WarningSink& warn) {
    if (warn)
        for (const std::string& warning : files.picture.warnings)
            warn(fileName ? codec::fileMessage(fileName, warning) : warning);
    files.picture.warnings.clear();
}

ImagePtr readInputFile(const char* path, ChainFiles& files, ChainOutputs& outputs, const WarningSink& warn) {
    ImagePtr written = outputs.read(path, files.picture, files.nextRead);
    ImagePtr picture = written ? std::move(written) : readChainFile(path, files.picture, files.nextRead);
    tellReaderWarnings(files, path, warn);
    return picture;
}

void warnOfFirstFrame(const std::string& what, const PictureInfo& info, bool formatHoldsFrames,
                      const WarningSink& warn) {
    if (info.frameCount() > 1 && !formatHoldsFrames && warn) warn(firstFrameWarning(what, info.frameCount()));
}

void applyColourEffect(const Plan& plan, const Step& step, ChainFiles& files) {
    const OptionRow& row = *step.row;
    if (row.use != Use::Picture || !row.colours) return;
    files.picture.colourType = row.colours(files.picture.colourType, plan.values(step, nullptr));
}

std::string outputFormatOf(const ChainFiles& files) {
    return files.outputFormat.empty() ? files.picture.format : files.outputFormat;
}

namespace {

// The chain's own endpoints, as the runner uses them.
class Ends {
public:
    Ends(ChainEndpoints& endpoints, ChainFiles& files) : e_(endpoints), files_(files) {}

    // Where the last picture goes: nowhere of the chain's own where -o or
    // -info write (a picture in memory still takes it).
    // (Bytes are the picture's even beside -info, as img_run_memory has them.)
    bool toBytes() const { return !files_.writesFiles && e_.outputBytes; }
    bool toStream() const { return !writes() && !e_.outputBytes && e_.output; }
    bool toPicture() const { return !toBytes() && !toStream() && e_.picture; }
    bool fromPicture() const { return (e_.picture && *e_.picture) || e_.makePicture; }
    bool hasInput() const { return fromPicture() || e_.inputData || e_.input; }

    // The stream of the last picture, asked for once; and before the input,
    // so that a front end refuses its terminal output before it reads.
    std::FILE* output() {
        if (!output_) output_ = e_.output();
        return output_;
    }
    std::FILE* input() {
        if (toStream()) output();
        return e_.input();
    }

    // The picture of the endpoints' input, for a row that needs one.
    ImagePtr read(const WarningSink& warn) {
        if (e_.makePicture) {
            // A picture made in memory declares no colour type.
            files_.picture.colourType = {};
            return e_.makePicture();
        }
        ImagePtr picture = e_.inputData ? readChainBytes(e_.inputData, e_.inputSize, files_.picture, files_.nextRead)
                                        : readChainStream(input(), e_.inputName, files_.picture, files_.nextRead);
        tellReaderWarnings(files_, nullptr, warn);
        return picture;
    }

    // The last picture to the chain's own output, where it has one.
    void deliver(ImagePtr& image, const WarningSink& warn) {
        if (toPicture()) {
            if (e_.picture != &image) *e_.picture = std::move(image);
            return;
        }
        if (!toBytes() && !toStream()) return;
        if (!image) image = read(warn);  // with the hint the chain left
        PictureInfo out = files_.picture;
        out.format = outputFormatOf(files_);
        if (toBytes()) {
            *e_.outputBytes = encodeChainPicture(*image, out);
            return;
        }
        std::FILE* stream = output();
        warnOfFirstFrame(e_.outputName + " (" + out.format + ")", out, holdsFrames(out.format), warn);
        if (!holdsFrames(out.format)) {
            out.moreFrames.clear();
            out.framesNotRead = 0;
        }
        errno = 0;
        // Straight to a regular file, put back if the write fails; held by
        // nothing anywhere else, as the picture is whole already.
        codec::RedirectedFile straight(stream, nullptr, nullptr);
        if (!straight.active()) {
            codec::FileSink sink(stream);
            return writeChainPicture(*image, sink, out);
        }
        writeChainPicture(*image, straight, out);
        straight.keep();
    }

    // A stream written must take every byte.
    void flush() {
        if (output_ && (std::fflush(output_) != 0 || std::ferror(output_)))
            throw OutputError(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
    }

private:
    bool writes() const { return files_.writesFiles || files_.writesFacts; }
    ChainEndpoints& e_;
    ChainFiles& files_;
    std::FILE* output_ = nullptr;
};

}  // namespace

}  // namespace img::api

namespace img {

void runChain(int count, const char* const* words, ChainEndpoints& endpoints) {
    api::ChainFiles files;
    if (endpoints.info) files.picture = *endpoints.info;
    files.facts = endpoints.facts;
    files.keepsPicture = endpoints.picture || endpoints.outputBytes;
    files.progress = endpoints.progress;
    // The endpoints keep what the chain read or changed, also when it fails.
    struct Keep {
        ChainEndpoints& endpoints;
        api::ChainFiles& files;
        ~Keep() {
            if (endpoints.info) *endpoints.info = std::move(files.picture);
        }
    } keep{endpoints, files};
    const api::WarningSink& warn = endpoints.warn;

    // Only a file read by the chain declares its colour type: a picture in
    // memory may have changed since.
    if (endpoints.picture && *endpoints.picture) files.picture.colourType = {};
    api::checkChain(count, words, files);
    api::warnOfThreadsFromEnvironment(warn);
    // What a write leaves out is told where the chain's warnings go.
    if (warn && !files.picture.warn) files.picture.warn = warn;
    const api::Plan plan = api::makePlan(count, words);
    const api::ChainScope scope(files);
    api::Ends ends(endpoints, files);

    // The rest of a chain on a whole picture, and its delivery.
    const auto whole = [&](ImagePtr& image, const api::Plan& steps) {
        const std::function<ImagePtr()> input = [&] { return ends.read(warn); };
        api::runWhole(image, steps, ends.hasInput() ? input : std::function<ImagePtr()>{}, warn, files);
        ends.deliver(image, warn);
    };
    // A picture in memory is changed in place, word by word; anything else
    // streams where the plan does, from a source to a sink.
    bool readsFile = false;
    const bool streamed = executionPath() == ExecutionPath::Fast && concurrentTasksRun() &&
                          endpoints.pipelineThreads && !ends.fromPicture() &&
                          api::streams(plan, readsFile) && (readsFile || endpoints.inputData || endpoints.input) &&
                          (files.writesFiles || ends.toBytes() || ends.toStream() || ends.toPicture());
    if (streamed) {
        api::StreamEnds streams;
        streams.inputName = endpoints.inputName;
        if (endpoints.inputData) {
            streams.hasData = true;
            streams.inputData = endpoints.inputData;
            streams.inputSize = endpoints.inputSize;
        } else if (endpoints.input) {
            streams.input = [&] { return ends.input(); };
        }
        if (ends.toBytes()) streams.outputBytes = endpoints.outputBytes;
        else if (ends.toStream()) streams.output = [&] { return ends.output(); };
        else if (ends.toPicture()) streams.result = endpoints.picture;
        streams.whole = [&](ImagePtr picture, const api::Plan& rest) { whole(picture, rest); };
        api::streamChain(plan, streams, warn, files);
    } else {
        ImagePtr none;
        whole(endpoints.picture ? *endpoints.picture : none, plan);
    }
    // Only the files and facts are written: whatever follows the last of them is lost.
    if (warn)
        for (const std::string& word : files.afterLastOutput)
            warn(word + ": follows the last " + files.lastWriter + " and reaches no output");
    ends.flush();
}

}  // namespace img
