// Pre-JS of the tool for Node. Node's raw file system lets a program seek on
// a pipe (it counts positions and takes the end from fstat, which is 0 for a
// pipe), so the tool would take piped input for an empty file. Seeking on
// anything but a regular file fails here with ESPIPE, as on a real system.
// The standard streams do not seek at all: their positions are not kept
// right when one is a redirected file, so they are read as pipes are.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  var llseek = FS.llseek;
  FS.llseek = function (stream, offset, whence) {
    if (stream.nfd !== undefined && !stream.stream_ops &&
        (stream.nfd <= 2 || !require('fs').fstatSync(stream.nfd).isFile()))
      throw new FS.ErrnoError(70 /* ESPIPE */);
    return llseek(stream, offset, whence);
  };
});
