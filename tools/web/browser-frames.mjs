// What a browser shows of GIF files: serves the GIFs of DIR from 127.0.0.1 to
// headless chromium, decodes every frame with WebCodecs' ImageDecoder on the
// page and checks, for each NAME.gif:
// - with NAME.orig.gif beside it (the same animation before optimising): the
//   browser shows both as the same pictures for the same times (frames that
//   show the same picture in a row count as one, their times added);
// - with a folder NAME.ref: each frame is the picture ImageMagick's -coalesce
//   made (NAME.ref/frame-NNNNN.rgba, raw RGBA of the whole screen) for the
//   file's delay (NAME.ref/durations, microseconds, one line a frame);
// - with NAME.folds.gif beside it (the same board rendered with other
//   timings): the browser shows both as the same pictures, frame for frame
//   (times not compared).
//
//   node browser-frames.mjs DIR [CHROMIUM]
//
// Prints one line per file checked; exit 1 when anything differs.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const dir = process.argv[2];
const chromium = process.argv[3] || '/usr/bin/chromium';
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.gif')).sort();

const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
  if (name === '') {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end('<!doctype html><title>frames</title>');
    return;
  }
  if (!files.includes(name)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, {'Content-Type': 'image/gif'});
  res.end(fs.readFileSync(path.join(dir, name)));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}/`;

// The same digest on both sides: FNV-1a over RGBA, with every fully
// transparent pixel counted as 0,0,0,0 (its colour is not shown).
function digest(rgba) {
  let h = 0x811c9dc5;
  for (let i = 0; i < rgba.length; i += 4) {
    const a = rgba[i + 3];
    for (const v of a === 0 ? [0, 0, 0, 0] : [rgba[i], rgba[i + 1], rgba[i + 2], a]) {
      h ^= v;
      h = Math.imul(h, 0x01000193) >>> 0;
    }
  }
  return h;
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
let failed = false;
try {
  const page = await browser.newPage();
  await page.goto(base);
  const decode = (name) =>
    page.evaluate(async (url, digestSrc) => {
      const digest = eval(`(${digestSrc})`);
      const data = await (await fetch(url)).arrayBuffer();
      const decoder = new ImageDecoder({data, type: 'image/gif'});
      await decoder.tracks.ready;
      await decoder.completed;
      const count = decoder.tracks.selectedTrack.frameCount;
      const out = [];
      let canvas, ctx;
      for (let i = 0; i < count; ++i) {
        const {image} = await decoder.decode({frameIndex: i});
        const w = image.displayWidth, h = image.displayHeight;
        if (!canvas) {
          canvas = new OffscreenCanvas(w, h);
          ctx = canvas.getContext('2d', {willReadFrequently: true});
        }
        ctx.clearRect(0, 0, w, h);
        ctx.drawImage(image, 0, 0);
        out.push({digest: digest(ctx.getImageData(0, 0, w, h).data), duration: image.duration});
        image.close();
      }
      return out;
    }, base + encodeURIComponent(name), digest.toString());

  // Pictures in a row that are the same are one picture shown for longer.
  const timeline = (frames) => {
    const out = [];
    for (const f of frames) {
      if (out.length && out[out.length - 1].digest === f.digest) out[out.length - 1].duration += f.duration;
      else out.push({...f});
    }
    return out;
  };

  // A file the browser refuses: its complaint instead of frames.
  const tryDecode = (name) => decode(name).catch((e) => String(e.message || e).split('\n')[0]);

  for (const name of files.filter((f) => !f.endsWith('.orig.gif') && !f.endsWith('.folds.gif'))) {
    const shown = await tryDecode(name);
    const orig = name.replace(/\.gif$/, '.orig.gif');
    const before = files.includes(orig) ? await tryDecode(orig) : null;
    if (typeof shown === 'string') {
      // Refusing what the browser refuses of the original too is showing the same.
      const same = typeof before === 'string';
      failed ||= !same;
      console.log(`${same ? 'same    ' : 'DIFFERS '} ${name}: not shown: ${shown}${same ? ' (nor the original)' : ''}`);
      continue;
    }
    const problems = [];
    let note = '';
    // Malformed inputs the browser itself refuses leave nothing to compare.
    if (typeof before === 'string') note = ' (the browser refuses the original)';
    else if (before) {
      const want = timeline(before), got = timeline(shown);
      if (want.length !== got.length) problems.push(`${got.length} pictures shown, ${want.length} before optimising`);
      for (let i = 0; i < Math.min(want.length, got.length) && problems.length < 5; ++i) {
        if (got[i].digest !== want[i].digest) problems.push(`picture ${i}: another picture than before optimising`);
        else if (got[i].duration !== want[i].duration)
          problems.push(`picture ${i}: ${got[i].duration} us, ${want[i].duration} before optimising`);
      }
    }
    const folds = name.replace(/\.gif$/, '.folds.gif');
    if (files.includes(folds)) {
      const other = await tryDecode(folds);
      if (typeof other === 'string') problems.push(`${folds} not shown: ${other}`);
      else {
        if (other.length !== shown.length) problems.push(`${shown.length} frames, ${other.length} in ${folds}`);
        for (let i = 0; i < Math.min(other.length, shown.length) && problems.length < 5; ++i)
          if (shown[i].digest !== other[i].digest) problems.push(`frame ${i}: another picture than in ${folds}`);
      }
    }
    const ref = path.join(dir, name.replace(/\.gif$/, '.ref'));
    if (fs.existsSync(ref)) {
      const refFrames = fs.readdirSync(ref).filter((f) => f.endsWith('.rgba')).sort();
      const durations = fs.readFileSync(path.join(ref, 'durations'), 'utf8').trim().split(/\s+/).map(Number);
      if (shown.length !== refFrames.length) problems.push(`${shown.length} frames shown, ${refFrames.length} coalesced`);
      for (let i = 0; i < Math.min(shown.length, refFrames.length) && problems.length < 5; ++i) {
        if (shown[i].digest !== digest(fs.readFileSync(path.join(ref, refFrames[i]))))
          problems.push(`frame ${i}: another picture than coalesced`);
        if (shown[i].duration !== durations[i]) problems.push(`frame ${i}: ${shown[i].duration} us, delay ${durations[i]}`);
      }
    }
    if (problems.length) failed = true;
    console.log(`${problems.length ? 'DIFFERS' : 'same'}  ${name}: ${shown.length} frames${note}${problems.length ? ' - ' + problems.join('; ') : ''}`);
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
