"""Pyramids from Python: Image.tiles gives the tool's files, and
imagecore.dask.pyramid on a cluster gives the files of one process, byte
for byte. The cluster is the one at IMAGECORE_DASK_SCHEDULER where that is
set (CI starts a scheduler and two workers), else a local one."""

import os
import tempfile
import unittest
from pathlib import Path

import support
from support import imagecore, needs, tool


def files_below(root):
    root = Path(root)
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


class Pyramid(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="imagecore-pyramid-")
        self.dir = Path(self._dir.name)
        sample = (support.SAMPLES / "coffee.bmp").read_bytes()
        # 301 x 203: odd sides on every level; PNM streams by rows.
        self.source = self.dir / "in.ppm"
        self.source.write_bytes(support.tool_bytes(["-crop", "10", "20", "301", "203", "-format", "pnm"], sample))

    def tearDown(self):
        self._dir.cleanup()

    def tool_pyramid(self, layout, settings, folder):
        folder.mkdir()
        status, _, err = tool(["-i", str(self.source), *settings, "-tiles", layout, str(folder / "pic")], b"")
        self.assertEqual(status, 0, err)
        return files_below(folder)

    def test_image_tiles_gives_the_tools_files(self):
        expected = self.tool_pyramid("dz", ["-tile-size", "64", "-tile-overlap", "2", "-tile-format", "png"],
                                     self.dir / "tool")
        (self.dir / "py").mkdir()
        imagecore.read(self.source).tiles("dz", self.dir / "py" / "pic", tile_size=64, tile_overlap=2,
                                          tile_format="png")
        self.assertEqual(files_below(self.dir / "py"), expected)
        self.assertEqual(imagecore.picture_size(self.source), (301, 203))
        with self.assertRaises(imagecore.Error) as caught:
            imagecore.read(self.source).tiles("dz", self.dir / "py" / "pic")
        self.assertIn("exists", str(caught.exception))

    @needs("distributed")
    @needs("numpy")
    def test_dask_pyramid_gives_one_process_files(self):
        import imagecore.dask
        from distributed import Client, LocalCluster

        address = os.environ.get("IMAGECORE_DASK_SCHEDULER")
        if address:
            cluster = None
            client = Client(address, timeout=30)
        else:
            cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   dashboard_address=None, silence_logs=40)
            client = Client(cluster)
        try:
            cases = [
                ("dz", 32, 2, "png", None),   # four bands of 64 rows
                ("dz", 32, 2, "png", 2),      # two bands of 128
                ("iiif", 32, 0, "jpeg", 1),
                ("zoomify", 16, 0, "png", 3),
                ("google", 64, 0, "png", 0),  # one task for all
            ]
            for layout, size, overlap, format, levels in cases:
                with self.subTest(layout=layout, band_levels=levels):
                    settings = ["-tile-size", str(size), "-tile-overlap", str(overlap), "-tile-format", format]
                    name = f"{layout}-{levels}"
                    expected = self.tool_pyramid(layout, settings, self.dir / f"one-{name}")
                    (self.dir / name).mkdir()
                    imagecore.dask.pyramid(self.source, layout, self.dir / name / "pic", client, tile_size=size,
                                           tile_overlap=overlap, tile_format=format, band_levels=levels)
                    got = files_below(self.dir / name)
                    self.assertGreater(len(got), 10)
                    self.assertEqual(sorted(got), sorted(expected))
                    for path in expected:
                        self.assertEqual(got[path], expected[path], path)
            # A source that is not there fails and leaves nothing.
            (self.dir / "none").mkdir()
            with self.assertRaises(imagecore.Error):
                imagecore.dask.pyramid(self.dir / "missing.ppm", "dz", self.dir / "none" / "pic", client)
            self.assertEqual(list((self.dir / "none").iterdir()), [])
        finally:
            client.close()
            if cluster:
                cluster.close()


if __name__ == "__main__":
    unittest.main()
