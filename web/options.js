// The tool's options as the chain editor offers them: each with its values
// (in the order the tool reads them) and a line saying what it does. A value
// is 'real' (read like atof), 'int' (like atoi), 'file' (a file added to
// the page) or 'word'.
// The option table: generated from the library's table (tools/option_files.cpp).
self.IMAGE_OPTIONS = [
  { name: '-brightness', values: [{ name: 'factor', kind: 'real', start: '1.3' }],
    about: 'Blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1 brightens.' },
  { name: '-contrast', values: [{ name: 'factor', kind: 'real', start: '1.5' }],
    about: 'Blends every pixel with the opaque gray of the picture\'s mean luminance.' },
  { name: '-saturation', values: [{ name: 'factor', kind: 'real', start: '1.5' }],
    about: 'Blends every pixel with the opaque gray of its own luminance.' },
  { name: '-gamma', values: [{ name: 'gamma', kind: 'real', start: '2.2' }],
    about: 'Each colour component c becomes 255 * (c / 255)^(1 / gamma), truncated.' },
  { name: '-crop', values: [{ name: 'x', kind: 'int', start: '0' }, { name: 'y', kind: 'int', start: '0' }, { name: 'width', kind: 'int', start: '200' }, { name: 'height', kind: 'int', start: '150' }],
    about: 'Replaces the picture by the width x height rectangle with top-left pixel (x, y), which must lie inside the picture; the new picture has sampling method 0.' },
  { name: '-quantize', values: [{ name: 'nbits', kind: 'int', start: '3' }],
    about: 'Reduces each colour component to 2^nbits levels.' },
  { name: '-randomDither', values: [{ name: 'nbits', kind: 'int', start: '2' }],
    about: 'As -quantize, with one random offset per pixel from the C library\'s rand() (never seeded).' },
  { name: '-FloydSteinbergDither', values: [{ name: 'nbits', kind: 'int', start: '1' }],
    about: 'As -quantize, spreading each pixel\'s error over its unvisited neighbours.' },
  { name: '-blur', values: [{ name: 'maskSize', kind: 'int', start: '3' }],
    about: 'Gaussian blur with a maskSize x maskSize kernel, in place.' },
  { name: '-sharpen', values: [],
    about: 'Sharpens with a fixed 3 x 3 kernel, in place.' },
  { name: '-edgeDetect', values: [{ name: 'threshold', kind: 'int', start: '100' }],
    about: 'White where the Sobel gradient magnitude exceeds threshold, black elsewhere.' },
  { name: '-canny', values: [{ name: 'low', kind: 'int', start: '40' }, { name: 'high', kind: 'int', start: '100' }],
    about: 'White on the lines of Canny\'s edge detector, black elsewhere: a binomial blur, Sobel gradients, the ridges of their magnitude above low, kept where joined to one above high.' },
  { name: '-thin', values: [],
    about: 'Thins the black pixels to lines one pixel wide (Zhang and Suen), black on white.' },
  { name: '-size', values: [{ name: 'sx', kind: 'int', start: '300' }, { name: 'sy', kind: 'int', start: '200' }],
    about: 'Replaces the picture by one resampled to sx x sy with its sampling method; the new picture has sampling method 0.' },
  { name: '-thumbnail', values: [{ name: 'width', kind: 'int', start: '160' }, { name: 'height', kind: 'int', start: '160' }],
    about: 'Replaces the picture by the largest one within width x height keeping its aspect ratio (a side of 0 is free), Lanczos-3 in exact fixed point; right after a JPEG is read it may decode it at 1/2, 1/4 or 1/8 first.' },
  { name: '-scale', values: [{ name: 'factor', kind: 'real', start: '0.5' }],
    about: 'Replaces the picture by one of both sides times factor, rounded to nearest, filtered as -thumbnail; the new picture has sampling method 0.' },
  { name: '-cover', values: [{ name: 'width', kind: 'int', start: '160' }, { name: 'height', kind: 'int', start: '120' }],
    about: 'Replaces the picture by exactly width x height: scaled to fill it keeping the aspect ratio, filtered as -thumbnail, its centre cropped.' },
  { name: '-pad', values: [{ name: 'width', kind: 'int', start: '160' }, { name: 'height', kind: 'int', start: '120' }, { name: 'r', kind: 'int', start: '255' }, { name: 'g', kind: 'int', start: '255' }, { name: 'b', kind: 'int', start: '255' }, { name: 'a', kind: 'int', start: '255' }],
    about: 'Replaces the picture by exactly width x height: fitted within it as -thumbnail, centred on a canvas of colour r g b a (each 0..255).' },
  { name: '-halve', values: [{ name: 'n', kind: 'int', start: '1' }],
    about: 'Replaces the picture by one of half the size, n times: each pixel the mean of a 2 x 2 block (of fewer at an odd edge), colour weighted by alpha, rounded; the filter of every -tiles level.' },
  { name: '-rotate', values: [{ name: 'degrees', kind: 'real', start: '90' }],
    about: 'Replaces the picture by one turned clockwise: right angles move pixels exactly, other angles resample about the centre with the sampling method onto a canvas that holds it all, the corners transparent.' },
  { name: '-append', values: [{ name: 'direction', kind: 'word', start: 'across' }, { name: 'gap', kind: 'int', start: '10' }, { name: 'r', kind: 'int', start: '255' }, { name: 'g', kind: 'int', start: '255' }, { name: 'b', kind: 'int', start: '255' }, { name: 'a', kind: 'int', start: '255' }],
    about: 'Replaces the frames of the current picture by one picture of them side by side (across) or one above the other (down), each at its own size and centred, gap pixels apart, on a background of colour r g b a.' },
  { name: '-montage', values: [{ name: 'columns', kind: 'int', start: '4' }, { name: 'width', kind: 'int', start: '200' }, { name: 'height', kind: 'int', start: '150' }, { name: 'gap', kind: 'int', start: '8' }, { name: 'r', kind: 'int', start: '255' }, { name: 'g', kind: 'int', start: '255' }, { name: 'b', kind: 'int', start: '255' }, { name: 'a', kind: 'int', start: '255' }],
    about: 'Replaces the frames of the current picture by a contact sheet: a grid of columns, row by row, each frame fitted into width x height as -pad fits it, gap pixels between the cells and around them, on a background of colour r g b a.' },
  { name: '-flip', values: [],
    about: 'Mirrors the picture top to bottom, in place.' },
  { name: '-flop', values: [],
    about: 'Mirrors the picture left to right, in place.' },
  { name: '-shift', values: [{ name: 'tx', kind: 'real', start: '10.5' }, { name: 'ty', kind: 'real', start: '-5' }],
    about: 'Moves the picture right and down (left and up for negative values), filling with opaque black; fractional offsets resample under methods 1 and 2.' },
  { name: '-fun', values: [],
    about: 'Keeps the colour family (green, blue or red) that wins a one-pass majority vote; everything else turns gray.' },
  { name: '-negate', values: [],
    about: 'Every colour component c becomes 255 - c; alpha is kept.' },
  { name: '-grayscale', values: [],
    about: 'Every pixel becomes the gray of its luma (19595 r + 38470 g + 7471 b + 32768) >> 16: black stays 0, white 255.' },
  { name: '-composite', values: [{ name: 'bottomMaskFileName', kind: 'file', start: '' }, { name: 'topImageFileName', kind: 'file', start: '' }, { name: 'topMaskFileName', kind: 'file', start: '' }],
    about: 'Lays a second picture over the current one, each with its alpha from a mask (black opaque, white transparent); of an animation, the first frame (with a warning).' },
  { name: '-morph', values: [{ name: 'dstImageFileName', kind: 'file', start: '' }, { name: 'correspondencesFileName', kind: 'file', start: '' }, { name: 't', kind: 'real', start: '0.5' }],
    about: 'Morphs the current picture toward a second one by line pairs, at time t (0 this one, 1 the other); of an animation, the first frame (with a warning).' },
  { name: '-sampling', values: [{ name: 'method no', kind: 'int', start: '1' }],
    about: 'Sets the current picture\'s resampling filter for -size, -shift and -morph: 0 point, 1 hat, 2 cubic.' },
  { name: '-frame', values: [{ name: 'n', kind: 'int', start: '1' }],
    about: 'Keeps frame n (0 the first) of an animation, or page n of a TIFF, as the one current picture; the rows before it ran on every frame.' },
  { name: '-profile', values: [{ name: 'name', kind: 'word', start: 'srgb' }],
    about: 'Converts the colours from the picture\'s embedded profile to sRGB (the one name, srgb, in any case), drops the profile and sets EXIF ColorSpace to sRGB; nothing else without a profile or with sRGB\'s.' },
];
// End of the option table.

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
