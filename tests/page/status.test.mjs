// The status bar and the hardware summary of the settings page, against the real
// program: late, missing and stopped servers, a loaded model, and what a fake
// nvidia-smi reports.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';

import {
  browserAndPageServer,
  configWith,
  eventually,
  finish,
  PAGE_PORT,
  realNvidiaSmi,
  sent,
  settingsPage,
} from './harness.mjs';

const shared = browserAndPageServer();

const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(239, 68, 68)';
const GREY = 'rgb(163, 163, 163)';

async function statusLine(page) {
  return page.evaluate(() => {
    const dot = document.getElementById('statusDot');
    const style = getComputedStyle(dot);
    return {
      text: document.getElementById('statusText').textContent,
      dot: dot.className,
      colour: style.backgroundColor,
      pulse: style.animationName,
      port: document.getElementById('statusPort').textContent,
      version: document.getElementById('version').textContent,
    };
  });
}

function statusTextIs(page, text) {
  return eventually(async () => (await statusLine(page)).text === text, `the status text "${text}"`);
}

async function hardwareSummary(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('hardwareSection').classList.contains('hidden'),
    parts: [...document.getElementById('hwSummary').children].map((part) => [part.textContent, part.className]),
  }));
}

test(
  'connecting while the first health reply is late; the poll does not wait for it; then running without a model',
  { skip: realNvidiaSmi },
  async (t) => {
    let nvidiaSmi;
    const opened = await settingsPage(t, shared, {
      prepare: (program) => {
        // The first GET "/health" asks nvidia-smi, which answers only when released.
        nvidiaSmi = program.installNvidiaSmi('GPU A, 8192\n', { held: true });
      },
    });
    const { page, traffic } = opened;

    // One self-contained document: one style and one script element, nothing from outside.
    assert.deepEqual(
      await page.evaluate(() => ({
        title: document.title,
        language: document.documentElement.lang,
        styles: document.querySelectorAll('style').length,
        scripts: document.querySelectorAll('script').length,
        outside: [...document.querySelectorAll('[src], link, [href]')]
          .map((node) => node.getAttribute('src') ?? node.getAttribute('href') ?? node.outerHTML)
          .filter((reference) => !reference.startsWith('#')),
        logo: document.querySelector('header svg').getBoundingClientRect().width,
      })),
      { title: 'VAR Arevozo', language: 'ko', styles: 1, scripts: 1, outside: [], logo: 28 },
    );
    assert.deepEqual(await statusLine(page), {
      text: '연결 중...',
      dot: 'status-dot loading',
      colour: GREY,
      pulse: 'pulse',
      port: ':19800',
      version: 'v1.1.0',
    });
    assert.deepEqual(await hardwareSummary(page), { shown: false, parts: [['감지 중...', 'hw-name']] });

    // The 5-second poll sends the next request while the first is still unanswered.
    await eventually(() => sent(traffic).filter((r) => r === 'GET /health').length >= 2, 'a second GET /health');
    assert.ok(!sent(traffic, 'answered').includes('GET /health'), 'no health reply has arrived yet');
    assert.equal((await statusLine(page)).text, '연결 중...');

    nvidiaSmi.release();
    await statusTextIs(page, '실행 중 — 모델 없음');
    assert.deepEqual(await statusLine(page), {
      text: '실행 중 — 모델 없음',
      dot: 'status-dot',
      colour: GREEN,
      pulse: 'pulse',
      port: ':19800',
      version: 'v1.1.0',
    });
    assert.equal((await hardwareSummary(page)).shown, true);
    await finish(opened);
  },
);

test('running with a ready model names it, as text even when it reads like markup', async (t) => {
  const opened = await settingsPage(t, shared, { prepare: (program) => program.installModel('ggml-small.bin') });
  const { page, program } = opened;
  await statusTextIs(page, '실행 중 — Whisper: small');

  // The engine keeps its model while the configuration names another.
  const markup = '<img src=x onerror="window.injected=1">';
  await program.call('POST', '/config', { active_model: markup });
  await statusTextIs(page, `실행 중 — Whisper: ${markup}`);
  assert.equal(await page.locator('#statusText img').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  await finish(opened);
});

test('a stopped server turns the status red and leaves the rest as it was', async (t) => {
  const opened = await settingsPage(t, shared, {
    prepare: (program) => program.installNvidiaSmi('GPU A, 8192\n'),
  });
  const { page, program } = opened;
  await statusTextIs(page, '실행 중 — 모델 없음');
  await eventually(async () => (await page.locator('#modelGrid .model-card').count()) === 9, 'nine cards');
  const hardware = await hardwareSummary(page);

  assert.equal(await program.stop(), 0, program.output);
  await statusTextIs(page, '연결 안 됨');
  assert.deepEqual(await statusLine(page), {
    text: '연결 안 됨',
    dot: 'status-dot error',
    colour: RED,
    pulse: 'none',
    port: ':19800',
    version: 'v1.1.0',
  });
  assert.deepEqual(await hardwareSummary(page), hardware);
  assert.equal(await page.locator('#modelGrid .model-card').count(), 9);

  // The next reply restores the connected look.
  await program.start();
  await statusTextIs(page, '실행 중 — 모델 없음');
  assert.equal((await statusLine(page)).dot, 'status-dot');
  await finish(opened);
});

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test('with another configured port the page reaches nothing and says so', async (t) => {
  const port = await freePort();
  assert.notEqual(port, PAGE_PORT);
  const opened = await settingsPage(t, shared, { config: configWith({ port, language: 'en', auto_start: true }) });
  const { page, traffic } = opened;

  const startRequests = ['GET /config', 'GET /health', 'GET /models', 'GET /gpus'];
  await eventually(
    () => startRequests.every((request) => sent(traffic, 'failed').includes(request)),
    'the four start-up requests to fail',
  );
  await statusTextIs(page, '연결 안 됨');
  const state = await page.evaluate(() => {
    const message = document.querySelector('#modelGrid > *');
    const style = getComputedStyle(message);
    return {
      grid: [...document.getElementById('modelGrid').children].map((child) => child.textContent),
      spansTheGrid: style.gridColumnStart === '1' && style.gridColumnEnd === '-1',
      font: style.fontSize,
      colour: style.color,
      port: document.getElementById('portDisplay').textContent,
      hardwareHidden: document.getElementById('hardwareSection').classList.contains('hidden'),
      gpuHidden: document.getElementById('gpuSection').classList.contains('hidden'),
      language: document.getElementById('langSelect').value,
      autoStart: document.getElementById('autoStartToggle').checked,
    };
  });
  assert.deepEqual(state, {
    grid: ['서버에 연결할 수 없습니다'],
    spansTheGrid: true,
    font: '12px',
    colour: 'rgb(115, 115, 115)',
    port: '19800',
    hardwareHidden: true,
    gpuHidden: true,
    language: 'ko',
    autoStart: false,
  });
  assert.equal((await statusLine(page)).port, ':19800');
  await finish(opened);
});

// What GET "/health" reports through the fake tool, and the summary line it makes.
const hardwareCases = [
  {
    label: 'no NVIDIA tool',
    tool: null,
    parts: [
      ['CPU 전용', 'hw-name'],
      ['|', 'hw-sep'],
      ['CPU 전용', 'badge badge-cpu'],
    ],
  },
  {
    label: 'a CUDA device with 24 GB',
    tool: 'NVIDIA GeForce RTX 4090, 24564\n',
    parts: [
      ['NVIDIA GeForce RTX 4090', 'hw-name'],
      ['|', 'hw-sep'],
      ['24.0 GB VRAM', 'hw-vram'],
      ['|', 'hw-sep'],
      ['CUDA', 'badge badge-cuda'],
    ],
  },
  {
    label: 'exactly 1024 MB',
    tool: 'GPU A, 1024\n',
    parts: [
      ['GPU A', 'hw-name'],
      ['|', 'hw-sep'],
      ['1.0 GB VRAM', 'hw-vram'],
      ['|', 'hw-sep'],
      ['CUDA', 'badge badge-cuda'],
    ],
  },
  {
    label: '1023 MB',
    tool: 'GPU A, 1023\n',
    parts: [
      ['GPU A', 'hw-name'],
      ['|', 'hw-sep'],
      ['1023 MB VRAM', 'hw-vram'],
      ['|', 'hw-sep'],
      ['CUDA', 'badge badge-cuda'],
    ],
  },
  {
    label: 'memory that reads as no number',
    tool: 'GPU A, [N/A]\n',
    parts: [
      ['GPU A', 'hw-name'],
      ['|', 'hw-sep'],
      ['CPU 빌드', 'badge badge-cpu'],
    ],
  },
  {
    label: 'a device name that reads like markup',
    tool: '<img src=x onerror="window.injected=1"><b>GPU</b>, 8192\n',
    parts: [
      ['<img src=x onerror="window.injected=1"><b>GPU</b>', 'hw-name'],
      ['|', 'hw-sep'],
      ['8.0 GB VRAM', 'hw-vram'],
      ['|', 'hw-sep'],
      ['CUDA', 'badge badge-cuda'],
    ],
  },
];

for (const c of hardwareCases) {
  test(`hardware summary: ${c.label}`, { skip: realNvidiaSmi }, async (t) => {
    const opened = await settingsPage(t, shared, {
      prepare: (program) => c.tool && program.installNvidiaSmi(c.tool),
    });
    const { page } = opened;
    await eventually(async () => (await hardwareSummary(page)).shown, 'the hardware section');
    assert.deepEqual((await hardwareSummary(page)).parts, c.parts);
    const looks = await page.evaluate(() => ({
      separator: getComputedStyle(document.querySelector('#hwSummary .hw-sep')).color,
      pill: getComputedStyle(document.querySelector('#hwSummary .badge')).color,
      elements: document.querySelectorAll('#hwSummary *').length,
      injected: window.injected,
    }));
    assert.equal(looks.separator, 'rgb(224, 224, 224)');
    assert.equal(looks.pill, c.parts.at(-1)[0] === 'CUDA' ? 'rgb(21, 128, 61)' : 'rgb(115, 115, 115)');
    assert.equal(looks.elements, c.parts.length, 'nothing but the parts');
    assert.equal(looks.injected, undefined);
    await finish(opened);
  });
}
