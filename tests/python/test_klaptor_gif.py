#!/usr/bin/python3
"""The Python module klaptor_gif: frames as Pillow composes them on files
where the two agree on the rules (our renders, full-frame animations),
the Decoder's per-frame view, writing and reading back, and errors.
Run by ctest with PYTHONPATH at the built module; exit 77 (skipped) where
the module or numpy is missing."""
import os
import sys
import unittest

try:
    import numpy as np
    import klaptor_gif
except ImportError as e:  # pragma: no cover
    print(f"skipped: {e}")
    sys.exit(77)

SOURCE = os.environ.get("KLAPTOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def data(*parts):
    return os.path.join(SOURCE, *parts)


# Renders and full-frame animations: Pillow and we compose them alike
# (Pillow fills disposed areas with the background colour where we, like
# browsers, leave them transparent, so files relying on that differ).
AGREED = [data("examples", "scoreboard.gif"), data("examples", "departures.gif"),
          data("tests", "data", "optimize", "folds-160x30.gif"),
          data("tests", "data", "peers", "ffmpeg-testsrc.gif"),
          data("tests", "data", "peers", "imagemagick-colours.gif")]


def hostile():
    """35 bytes claiming a 65535 x 65535 frame."""
    return (b"GIF89a\xff\xff\xff\xff\x80\0\0" + b"\0\0\0\xff\xff\xff"
            + b"\x2c\0\0\0\0\xff\xff\xff\xff\0" + b"\x02\x02\x4c\x01\0\x3b")


class ReadTest(unittest.TestCase):
    def test_frames_as_pillow_composes_them(self):
        from PIL import Image
        for path in AGREED:
            with self.subTest(path=os.path.basename(path)):
                frames, delays = klaptor_gif.read(path)
                im = Image.open(path)
                self.assertEqual(frames.shape, (im.n_frames, im.height, im.width, 4))
                self.assertEqual(frames.dtype, np.uint8)
                for i in range(im.n_frames):
                    im.seek(i)
                    np.testing.assert_array_equal(frames[i], np.asarray(im.convert("RGBA")), f"frame {i}")
                    self.assertEqual(delays[i] * 10, im.info.get("duration", 0), f"frame {i}")

    def test_bytes_and_path_and_decoder_agree(self):
        path = AGREED[0]
        with open(path, "rb") as f:
            raw = f.read()
        frames, _ = klaptor_gif.read(path)
        np.testing.assert_array_equal(klaptor_gif.read(raw)[0], frames)
        np.testing.assert_array_equal(klaptor_gif.read(memoryview(raw))[0], frames)
        dec = klaptor_gif.Decoder(path)
        self.assertEqual((dec.height, dec.width), frames.shape[1:3])
        self.assertEqual(dec.loop_count, 0)
        seen = 0
        for f in dec:
            np.testing.assert_array_equal(f.rgba, frames[f.index])
            self.assertEqual(f.indexes.shape, (f.height, f.width))
            palette = f.palette
            self.assertEqual(palette.shape[1], 3)
            # The frame's pixels are its indexes looked up in its table.
            drawn = frames[f.index, f.top:f.top + f.height, f.left:f.left + f.width, :3]
            opaque = f.indexes != (f.transparent_index if f.transparent_index is not None else -1)
            if f.index == 0:
                np.testing.assert_array_equal(palette[f.indexes][opaque], drawn[opaque])
            seen += 1
        self.assertEqual(seen, len(frames))

    def test_raw_frames_without_composing(self):
        dec = klaptor_gif.Decoder(AGREED[2], compose=False)
        frames = list(dec)
        self.assertTrue(frames)
        self.assertTrue(all(f.rgba is None for f in frames))
        self.assertTrue(all(f.indexes.dtype == np.uint8 for f in frames))


class WriteTest(unittest.TestCase):
    def pictures(self):
        rng = np.random.default_rng(7)
        colours = rng.integers(0, 256, size=(40, 3), dtype=np.uint8)
        frames = np.zeros((5, 24, 33, 4), dtype=np.uint8)
        for i in range(5):
            frames[i, :, :, :3] = colours[rng.integers(0, 40, size=(24, 33))]
            frames[i, :, :, 3] = 255
        frames[3, 5:9, 2:20, 3] = 0  # a hole
        return frames

    def test_written_frames_read_back_exactly(self):
        frames = self.pictures()
        shown = frames.copy()
        shown[shown[..., 3] < 128] = 0
        for level in (0, 2):
            with self.subTest(optimize=level):
                raw = klaptor_gif.write(None, frames, delays=[3, 4, 5, 6, 7], loop=2, optimize=level)
                back, delays = klaptor_gif.read(raw)
                np.testing.assert_array_equal(back, shown)
                self.assertEqual(delays, [3, 4, 5, 6, 7])
                self.assertEqual(klaptor_gif.Decoder(raw).loop_count, 2)

    def test_rgb_frames_and_a_file(self):
        import tempfile
        rgb = self.pictures()[:, :, :, :3]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "out.gif")
            self.assertIsNone(klaptor_gif.write(path, list(rgb), delays=2))
            back, delays = klaptor_gif.read(path)
            np.testing.assert_array_equal(back[..., :3], rgb)
            self.assertTrue((back[..., 3] == 255).all())
            self.assertEqual(delays, [2] * 5)

    def test_bad_frames_are_value_errors(self):
        with self.assertRaises(ValueError):
            klaptor_gif.write(None, [])
        with self.assertRaises(ValueError):
            klaptor_gif.write(None, [np.zeros((4, 4, 4), np.uint8), np.zeros((5, 4, 4), np.uint8)])
        with self.assertRaises(ValueError):
            klaptor_gif.write(None, np.zeros((2, 4, 4, 4), np.uint8), delays=[1])


class ErrorTest(unittest.TestCase):
    def test_statuses(self):
        cases = [
            ("not a GIF", b"\x89PNG\r\n\x1a\n0000", {}, klaptor_gif.STATUS_NOT_GIF),
            ("header cut", b"GIF89a\x10", {}, klaptor_gif.STATUS_TRUNCATED),
            ("hostile size", hostile(), {}, klaptor_gif.STATUS_LIMIT_PIXELS),
            ("hostile size, pixels allowed", hostile(), {"max_frame_pixels": 1 << 33, "max_memory": 1 << 26},
             klaptor_gif.STATUS_LIMIT_MEMORY),
        ]
        for name, raw, limits, status in cases:
            with self.subTest(name):
                with self.assertRaises(klaptor_gif.Error) as caught:
                    klaptor_gif.read(raw, **limits)
                self.assertEqual(caught.exception.status, status, str(caught.exception))

    def test_missing_file_is_an_os_error(self):
        with self.assertRaises(FileNotFoundError):
            klaptor_gif.read("/nonexistent/x.gif")


if __name__ == "__main__":
    unittest.main()
