// The tool's options as the chain editor offers them: each with its values
// (in the order the tool reads them) and a line saying what it does. A value
// is 'real' (read like atof), 'int' (like atoi) or 'file' (a file added to
// the page). tests/web/options.mjs checks this table against the README's
// options table, which .ci/steps/45-docs.sh checks against the tool.
self.IMAGE_OPTIONS = [
  { name: '-brightness', values: [{ name: 'factor', kind: 'real', start: '1.3' }],
    about: 'Blends every pixel with black: 1 keeps it, 0 gives black, above 1 brightens.' },
  { name: '-contrast', values: [{ name: 'factor', kind: 'real', start: '1.5' }],
    about: 'Blends every pixel with the gray of the picture\'s mean luminance.' },
  { name: '-saturation', values: [{ name: 'factor', kind: 'real', start: '1.5' }],
    about: 'Blends every pixel with the gray of its own luminance: 0 gives grays.' },
  { name: '-gamma', values: [{ name: 'gamma', kind: 'real', start: '2.2' }],
    about: 'Each colour c becomes 255 · (c / 255)^(1 / gamma).' },
  { name: '-crop', values: [{ name: 'x', kind: 'int', start: '0' }, { name: 'y', kind: 'int', start: '0' },
                            { name: 'width', kind: 'int', start: '200' }, { name: 'height', kind: 'int', start: '150' }],
    about: 'Keeps the rectangle whose top-left pixel is (x, y); it must lie inside the picture.' },
  { name: '-quantize', values: [{ name: 'nbits', kind: 'int', start: '3' }],
    about: 'Reduces each colour to 2^nbits levels.' },
  { name: '-randomDither', values: [{ name: 'nbits', kind: 'int', start: '2' }],
    about: 'As -quantize, with a random offset per pixel (the sequence of this build\'s rand()).' },
  { name: '-FloydSteinbergDither', values: [{ name: 'nbits', kind: 'int', start: '1' }],
    about: 'As -quantize, spreading each pixel\'s error over its neighbours.' },
  { name: '-blur', values: [{ name: 'maskSize', kind: 'int', start: '3' }],
    about: 'Gaussian blur with a maskSize × maskSize kernel, in place.' },
  { name: '-sharpen', values: [],
    about: 'Sharpens with a fixed 3 × 3 kernel, in place.' },
  { name: '-edgeDetect', values: [{ name: 'threshold', kind: 'int', start: '100' }],
    about: 'White where the Sobel gradient exceeds the threshold, black elsewhere.' },
  { name: '-size', values: [{ name: 'sx', kind: 'int', start: '300' }, { name: 'sy', kind: 'int', start: '200' }],
    about: 'Resamples the picture to sx × sy with its sampling method.' },
  { name: '-thumbnail', values: [{ name: 'width', kind: 'int', start: '160' }, { name: 'height', kind: 'int', start: '160' }],
    about: 'The largest picture within width × height that keeps the aspect ratio (0: a free side), Lanczos-3.' },
  { name: '-shift', values: [{ name: 'tx', kind: 'real', start: '10.5' }, { name: 'ty', kind: 'real', start: '-5' }],
    about: 'Moves the picture right and down, filling with black.' },
  { name: '-fun', values: [],
    about: 'Keeps the winning colour family (green, blue or red); the rest turns gray.' },
  { name: '-composite', values: [{ name: 'bottomMaskFileName', kind: 'file', start: '' },
                                 { name: 'topImageFileName', kind: 'file', start: '' },
                                 { name: 'topMaskFileName', kind: 'file', start: '' }],
    about: 'Lays a second picture over this one, each with its alpha from a mask (black opaque).' },
  { name: '-morph', values: [{ name: 'dstImageFileName', kind: 'file', start: '' },
                             { name: 'correspondencesFileName', kind: 'file', start: '' },
                             { name: 't', kind: 'real', start: '0.5' }],
    about: 'Morphs toward a second picture by line pairs, at time t (0 this one, 1 the other).' },
  { name: '-sampling', values: [{ name: 'method no', kind: 'int', start: '1' }],
    about: 'Sets the resampling filter of -size, -shift and -morph: 0 point, 1 hat, 2 cubic.' },
];

// Splits option words into steps, one option word and its values each: a
// word starting with "-" and a letter begins a step ("-0.5" is a value).
// Words before the first option make a step of their own, which the library
// then refuses as the tool would.
self.splitChain = function (words) {
  const steps = [];
  for (const word of words) {
    if (/^-[A-Za-z]/.test(word) || steps.length === 0) steps.push([word]);
    else steps[steps.length - 1].push(word);
  }
  return steps;
};

// The words of a chain typed or taken from the address: split at white space.
self.chainWords = function (text) {
  return text.split(/\s+/).filter((word) => word !== '');
};
