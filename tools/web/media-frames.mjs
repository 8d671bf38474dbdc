// What a browser shows of the WebP and animated PNG files Klaptor writes:
// serves DIR from 127.0.0.1 to headless chromium, decodes every frame of
// NAME.gif, NAME.webp and NAME.png with WebCodecs' ImageDecoder and checks
// that the WebP and the PNG show the GIF's pictures (frames that repeat the
// one before count as one, their times added) for the same times, and the
// same pictures as each other. The GIF has fewer colours: pictures match when
// their PSNR is above 30 dB (a wrong picture is far below), the WebP and the
// PNG (both lossless) must match each other exactly.
//
//   node media-frames.mjs DIR [CHROMIUM]
//
// One line per board; exit 1 when anything differs.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const dir = process.argv[2];
const chromium = process.argv[3] || '/usr/bin/chromium';
const types = {'.gif': 'image/gif', '.webp': 'image/webp', '.png': 'image/png'};
const boards = fs.readdirSync(dir).filter((f) => f.endsWith('.gif')).map((f) => f.slice(0, -4)).sort();

const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
  if (name === '') {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end('<!doctype html><title>frames</title>');
    return;
  }
  const file = path.join(dir, path.basename(name));
  if (!fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, {'Content-Type': types[path.extname(name)] || 'application/octet-stream'});
  res.end(fs.readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}/`;

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
let failed = false;
try {
  const page = await browser.newPage();
  await page.goto(base);
  // Every frame as RGBA bytes (base64) with its duration in microseconds.
  const decode = (name) =>
    page.evaluate(async (url, type) => {
      const data = await (await fetch(url)).arrayBuffer();
      const decoder = new ImageDecoder({data, type});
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
        const px = ctx.getImageData(0, 0, w, h).data;
        let s = '';
        for (let k = 0; k < px.length; k += 8192) s += String.fromCharCode(...px.subarray(k, k + 8192));
        out.push({pixels: btoa(s), duration: image.duration});
        image.close();
      }
      return {frames: out, repetitions: decoder.tracks.selectedTrack.repetitionCount};
    }, base + encodeURIComponent(name), types[path.extname(name)]);

  const psnr = (a, b) => {
    if (a.length !== b.length) return 0;
    let se = 0;
    for (let i = 0; i < a.length; ++i) if (i % 4 !== 3) se += (a[i] - b[i]) ** 2;
    return se === 0 ? 99 : 10 * Math.log10((255 * 255 * (a.length * 3 / 4)) / se);
  };
  // Pictures in a row that are the same are one picture shown for longer.
  const timeline = (frames) => {
    const out = [];
    for (const f of frames) {
      const pixels = Buffer.from(f.pixels, 'base64');
      const last = out[out.length - 1];
      if (last && Buffer.compare(last.pixels, pixels) === 0) last.duration += f.duration;
      else out.push({pixels, duration: f.duration});
    }
    return out;
  };

  for (const board of boards) {
    const problems = [];
    const gif = await decode(board + '.gif');
    // Browsers play a GIF frame of 0 or 10 ms for 100 ms (ImageDecoder
    // reports the file's value); the other formats hold what is shown.
    for (const f of gif.frames) if (f.duration <= 10000) f.duration = 100000;
    const want = timeline(gif.frames);
    let lossless = null;
    for (const ext of ['.webp', '.png']) {
      if (!fs.existsSync(path.join(dir, board + ext))) continue;
      const shown = await decode(board + ext).catch((e) => String(e.message || e).split('\n')[0]);
      if (typeof shown === 'string') {
        problems.push(`${ext}: not shown: ${shown}`);
        continue;
      }
      if (shown.repetitions !== gif.repetitions)
        problems.push(`${ext}: repeats ${shown.repetitions} times, the GIF ${gif.repetitions}`);
      const got = timeline(shown.frames);
      if (got.length !== want.length) problems.push(`${ext}: ${got.length} pictures, the GIF ${want.length}`);
      for (let i = 0; i < Math.min(got.length, want.length) && problems.length < 6; ++i) {
        const p = psnr(got[i].pixels, want[i].pixels);
        if (p < 30) problems.push(`${ext} picture ${i}: ${p.toFixed(1)} dB against the GIF's`);
        if (got[i].duration !== want[i].duration)
          problems.push(`${ext} picture ${i}: ${got[i].duration} us, the GIF ${want[i].duration}`);
      }
      if (lossless === null) lossless = got;
      else if (lossless.length !== got.length)
        problems.push(`the WebP shows ${lossless.length} pictures, the PNG ${got.length}`);
      else {
        const i = lossless.findIndex((f, k) => Buffer.compare(f.pixels, got[k].pixels) !== 0);
        const clear = (px) => px.filter((v, k) => k % 4 === 3 && v !== 255).length;
        if (i >= 0)
          problems.push(`picture ${i}: the WebP and the PNG differ (${psnr(lossless[i].pixels, got[i].pixels).toFixed(1)} dB;` +
                        ` pixels not opaque: ${clear(lossless[i].pixels)} in the WebP, ${clear(got[i].pixels)} in the PNG)`);
      }
    }
    if (problems.length) failed = true;
    console.log(`${problems.length ? 'DIFFERS' : 'same'}  ${board}: ${want.length} pictures` +
                `${problems.length ? ' - ' + problems.join('; ') : ''}`);
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
