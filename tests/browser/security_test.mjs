// What the live view refuses, on the real program and in a real browser: a link with a
// wrong token gets no picture and is logged (never with the token); plain HTTP on the
// port gets no page; and after the program ended and started again (sharing stopped and
// started) the old link's token opens nothing, while the new one does.

import { get } from 'node:http';
import { Desk, check, freePort, launchBrowser, scratchFolder, skip, sleep } from './support.mjs';

let WebSocket;
try {
  WebSocket = (await import('ws')).default;
} catch {
  skip('ws not installed (npm ci in tests/browser)');
}

// What a plain HTTP request to the port gets back: the status and the body, or the error.
function plainHttp(port) {
  return new Promise((resolve) => {
    const request = get({ host: '127.0.0.1', port, path: '/', timeout: 5000 }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('timeout', () => request.destroy(new Error('no answer')));
    request.on('error', (error) => resolve({ error: error.message }));
  });
}

// The first text message a WebSocket on `token` gets, and whether it was then closed.
function tryToken(port, token) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`wss://127.0.0.1:${port}/ws`, { rejectUnauthorized: false, origin: `https://127.0.0.1:${port}` });
    let first = null;
    socket.on('open', () => socket.send(JSON.stringify({ token })));
    socket.on('message', (data, isBinary) => {
      if (!isBinary && !first) first = JSON.parse(data.toString());
    });
    socket.on('close', () => resolve({ first, closed: true }));
    socket.on('error', () => {});
    setTimeout(() => {
      socket.terminate();
      resolve({ first, closed: false });
    }, 5000);
  });
}

const tokenOf = (link) => new URL(link).hash.slice(3);
const isBlack = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) return false;
    return true;
  });

const folder = scratchFolder();  // both runs: the same configuration, so the same certificate
const port = await freePort();
const guard = setTimeout(() => {
  console.error('FAILED: the security test did not end within 200 s');
  process.exit(1);
}, 200000);
let first = await Desk.start(['--verbose', '--demo', '--share', `127.0.0.1:${port}`, '--share-control'], folder);
let second = null;
let browser;

try {
  const oldView = await first.viewLink();
  const oldControl = await first.controlLink();

  // Plain HTTP: no page.
  const plain = await plainHttp(port);
  check(!(plain.body || '').includes('<html') && plain.status !== 200,
        `plain HTTP gets no page (${plain.error || `status ${plain.status}`})`);

  // A wrong token: the page says the link is not valid and draws nothing; the log says so
  // without the token.
  browser = await launchBrowser();
  const page = await browser.newPage();
  const wrong = tokenOf(oldView).replace(/^./, (c) => (c === '0' ? '1' : '0'));
  await page.goto(oldView.replace(tokenOf(oldView), wrong));
  await page.waitForFunction(() => !document.getElementById('notice').hidden, { timeout: 20000, polling: 100 });
  const notice = await page.evaluate(() => document.getElementById('notice').textContent);
  check(/not valid/.test(notice), `a wrong token is told on the page: "${notice}"`);
  await sleep(500);
  check(await isBlack(page), 'a wrong token gets no picture');
  const refusal = await first.line(/Live view: refused .*wrong token/, 10);
  check(!refusal.includes(wrong) && !first.lines.some((line) => line.includes(wrong)),
        'the refusal is logged, without the token');

  // Sharing stopped (the program ended) and started again on the same port.
  await first.stop();
  second = await Desk.start(['--verbose', '--demo', '--share', `127.0.0.1:${port}`, '--share-control'], folder);
  const newView = await second.viewLink();
  const newControl = await second.controlLink();
  check(tokenOf(newView) !== tokenOf(oldView) && tokenOf(newControl) !== tokenOf(oldControl),
        'starting again makes new tokens');
  for (const [name, link] of [['view', oldView], ['control', oldControl]]) {
    const answer = await tryToken(port, tokenOf(link));
    check(answer.first && answer.first.type === 'refused' && answer.first.reason === 'token' && answer.closed,
          `a WebSocket on the old ${name} link's token is refused and closed`);
  }
  const fresh = await tryToken(port, tokenOf(newView));
  check(fresh.first && fresh.first.type === 'hello', 'the new view link\'s token is taken');
  // A page of its own: the old and new links differ only in their fragment, which a page
  // does not load again.
  const newPage = await browser.newPage();
  await newPage.goto(newView);
  await newPage.waitForFunction(() => document.getElementById('connection').className === 'live',
                                { timeout: 20000, polling: 100 });
  await sleep(1000);
  check(!(await isBlack(newPage)), 'the new view link shows the picture');
} catch (error) {
  if (!process.exitCode) console.error(`FAILED: ${error.stack || error.message}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await first.stop();
  if (second) await second.stop();
  clearTimeout(guard);
}
