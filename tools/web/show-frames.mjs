// Prints what headless chromium's ImageDecoder shows of small GIFs, frame by
// frame: duration and every pixel as RRGGBBAA (.. for fully transparent), for
// looking into a file the viewers check reports.
//
//   node show-frames.mjs FILE.gif... [--chromium PATH]
import http from 'node:http';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';

const args = process.argv.slice(2);
const at = args.indexOf('--chromium');
const chromium = at >= 0 ? args.splice(at, 2)[1] : '/usr/bin/chromium';
// ImageDecoder needs a secure context: a page from 127.0.0.1.
const server = http.createServer((req, res) => {
  res.writeHead(200, {'Content-Type': 'text/html'});
  res.end('<!doctype html><title>frames</title>');
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  for (const file of args) {
    const bytes = [...fs.readFileSync(file)];
    const frames = await page.evaluate(async (bytes) => {
      try {
        const decoder = new ImageDecoder({data: new Uint8Array(bytes), type: 'image/gif'});
        await decoder.tracks.ready;
        await decoder.completed;
        const out = [];
        for (let i = 0; i < decoder.tracks.selectedTrack.frameCount; ++i) {
          const {image} = await decoder.decode({frameIndex: i});
          const w = image.displayWidth, h = image.displayHeight;
          const ctx = new OffscreenCanvas(w, h).getContext('2d');
          ctx.drawImage(image, 0, 0);
          out.push({w, h, duration: image.duration, rgba: [...ctx.getImageData(0, 0, w, h).data]});
          image.close();
        }
        return out;
      } catch (e) {
        return String(e.message || e);
      }
    }, bytes);
    console.log(`== ${file}`);
    if (typeof frames === 'string') {
      console.log(`not shown: ${frames}`);
      continue;
    }
    frames.forEach((f, i) => {
      console.log(`frame ${i}: ${f.w}x${f.h}, ${f.duration} us`);
      for (let y = 0; y < f.h; ++y) {
        const row = [];
        for (let x = 0; x < f.w; ++x) {
          const p = f.rgba.slice((y * f.w + x) * 4, (y * f.w + x) * 4 + 4);
          row.push(p[3] === 0 ? '........' : p.map((v) => v.toString(16).padStart(2, '0')).join(''));
        }
        console.log('  ' + row.join(' '));
      }
    });
  }
} finally {
  await browser.close();
  server.close();
}
