// What the tests of both bench pages share: the browser, the frame
// number a page shows, and the pictures it shows, decoded as the browser
// decodes them.
import { chromium } from 'playwright-core';

// Debian's chromium, or the one CHROMIUM names, with one context that all
// the pages of a test file open in, at 1500 x 900: a context for each page
// cost a quarter more processor time for each page opened. What the pages
// keep is on the server, not in the browser, so they share nothing else.
// `page()` is the one page the tests of a file go to in turn: chromium took
// two fifths less processor time for the bench tests so than with a page
// opened for each test, and they ran in three quarters of the time.
// `leave(page)` takes it off a server about to stop, so that it stops
// asking for frames.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  const context = await browser.newContext({ viewport: { width: 1500, height: 900 } });
  let shared;
  return {
    newPage: () => context.newPage(),
    page: async () => (shared ??= await context.newPage()),
    leave: (page) => page.goto('about:blank'),
    close: () => browser.close(),
  };
}

// The number of the frame the page last showed, and a wait for n more.
export async function frame(page) {
  return Number(await page.getAttribute('#rate', 'data-frame'));
}

export async function waitFrames(page, n) {
  const start = await frame(page);
  await page.waitForFunction((target) => Number(document.getElementById('rate').dataset.frame) >= target, start + n);
}

// The pixels of a PNG (base64 or a data address), as the browser decodes them.
export const decodeInPage = `async (png) => {
  const image = new Image();
  image.src = png.startsWith('data:') ? png : 'data:image/png;base64,' + png;
  await image.decode();
  const canvas = Object.assign(document.createElement('canvas'), { width: image.width, height: image.height });
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  return context.getImageData(0, 0, image.width, image.height);
}`;

// How many pixels of two PNGs differ (all of them if their sizes do).
export async function pixelsDiffering(page, a, b) {
  return page.evaluate(async ({ decode, a, b }) => {
    const [pa, pb] = [await eval(decode)(a), await eval(decode)(b)];
    if (pa.width !== pb.width || pa.height !== pb.height) return pa.width * pa.height;
    let differing = 0;
    for (let i = 0; i < pa.data.length; i += 4)
      if (pa.data[i] !== pb.data[i] || pa.data[i + 1] !== pb.data[i + 1] || pa.data[i + 2] !== pb.data[i + 2]) ++differing;
    return differing;
  }, { decode: decodeInPage, a, b });
}

// What the address of a picture shown starts with: its PNG follows in base64.
const pictureAddress = 'data:image/png;base64,';

// The picture shown with the command and the steps file offered beside it,
// read at once: the page writes all three for each frame it shows, and
// another frame may come between two separate reads while the gauge still
// moves.
export async function shownWithCommand(page) {
  return page.evaluate((prefix) => ({
    picture: document.getElementById('picture').src.replace(prefix, ''),
    command: document.getElementById('command').value,
    steps: document.getElementById('steps').value,
  }), pictureAddress);
}

// The picture shown, as base64.
export async function shownPicture(page) {
  return (await page.getAttribute('#picture', 'src')).replace(pictureAddress, '');
}
