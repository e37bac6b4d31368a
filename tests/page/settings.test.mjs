// The settings controls of the page against the real program: what they show from the
// configuration, and what each change posts and the server stores.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { browserAndPageServer, configWith, eventually, finish, sent, settingsPage } from './harness.mjs';

const shared = browserAndPageServer();

function controls(page) {
  return page.evaluate(() => {
    const language = document.getElementById('langSelect');
    return {
      language: language.value,
      languageIndex: language.selectedIndex,
      languages: [...language.options].map((option) => [option.value, option.textContent]),
      autoStart: document.getElementById('autoStartToggle').checked,
    };
  });
}

// The bodies of the POST "/config" requests the page sent, parsed.
function configPosts(traffic) {
  return traffic
    .filter((entry) => entry.event === 'request' && entry.method === 'POST' && entry.path === '/config')
    .map((entry) => JSON.parse(entry.body));
}

function answered(traffic, request) {
  return sent(traffic, 'answered').filter((r) => r === request).length;
}

const loadCases = [
  {
    label: 'a configured language and auto-start on',
    config: { language: 'zh', auto_start: true },
    language: 'zh',
    index: 3,
    autoStart: true,
  },
  { label: 'a language outside the four', config: { language: 'fr' }, language: '', index: -1, autoStart: false },
  {
    label: 'an empty language keeps the first option',
    config: { language: '' },
    language: 'ko',
    index: 0,
    autoStart: false,
  },
];

for (const c of loadCases) {
  test(`controls at load: ${c.label}`, async (t) => {
    const opened = await settingsPage(t, shared, { config: configWith(c.config) });
    const { page, traffic } = opened;
    await eventually(() => answered(traffic, 'GET /config') >= 1, 'the configuration');
    await eventually(async () => (await controls(page)).autoStart === c.autoStart, 'the switch');
    assert.deepEqual(await controls(page), {
      language: c.language,
      languageIndex: c.index,
      languages: [
        ['ko', '한국어'],
        ['en', 'English'],
        ['ja', '日本語'],
        ['zh', '中文'],
      ],
      autoStart: c.autoStart,
    });
    await finish(opened);
  });
}

test('language and auto-start changes each post one key, which the server stores', async (t) => {
  const opened = await settingsPage(t, shared, { config: configWith({ language: 'en' }) });
  const { page, program, traffic } = opened;
  await eventually(async () => (await controls(page)).language === 'en', 'the configured language');
  const entry = path.join(program.configFolder, 'autostart', 'com.quellvox.desktop.desktop');

  await page.selectOption('#langSelect', 'ja');
  await eventually(() => program.readConfig().language === 'ja', 'language "ja" in config.json');

  await page.click('label.switch');
  await eventually(() => program.readConfig().auto_start === true, 'auto_start true in config.json');
  assert.ok(fs.existsSync(entry), 'the autostart entry is written');

  await page.click('label.switch');
  await eventually(() => program.readConfig().auto_start === false, 'auto_start false in config.json');
  assert.ok(!fs.existsSync(entry), 'the autostart entry is removed');

  assert.deepEqual(configPosts(traffic), [{ language: 'ja' }, { auto_start: true }, { auto_start: false }]);
  assert.deepEqual(await program.call('GET', '/config'), {
    ...configWith({ language: 'ja' }),
  });
  // Nothing reads the configuration back after a change.
  assert.equal(sent(traffic).filter((r) => r === 'GET /config').length, 2);
  await finish(opened);
});

const KINDS = { discrete: '외장', integrated: '내장' };
function optionText(gpu) {
  const memory = gpu.vram_mb >= 1024 ? `${(gpu.vram_mb / 1024).toFixed(1)} GB` : `${gpu.vram_mb} MB`;
  return `${gpu.name} (${KINDS[gpu.device_type] ?? 'CPU'}, ${memory})`;
}

function deviceSelector(page) {
  return page.evaluate(() => {
    const select = document.getElementById('gpuSelect');
    return {
      shown: !document.getElementById('gpuSection').classList.contains('hidden'),
      label: document.querySelector('#gpuSection label').textContent,
      options: [...select.options].map((option) => [option.value, option.textContent]),
      selectedIndex: select.selectedIndex,
      value: select.value,
    };
  });
}

test("device selector: the machine's devices, the configured one selected", async (t) => {
  const opened = await settingsPage(t, shared);
  const { page, program, traffic } = opened;
  const { gpus } = await program.call('GET', '/gpus');
  await eventually(() => answered(traffic, 'GET /config') >= 2, 'the device selection');
  const selector = await deviceSelector(page);
  assert.deepEqual(selector, {
    shown: true,
    label: 'STT 처리 장치',
    options: gpus.map((gpu) => [String(gpu.index), optionText(gpu)]),
    selectedIndex: 0,
    value: '0',
  });
  if (gpus.length === 1 && gpus[0].device_type === 'cpu') {
    assert.deepEqual(selector.options, [['0', 'CPU (no GPU detected) (CPU, 0 MB)']]);
  }
  await finish(opened);
});

test('device selector: a device missing from the list selects none; a choice posts it, then the status is asked', async (t) => {
  const opened = await settingsPage(t, shared, { config: configWith({ gpu_device: 7 }), frozenClock: true });
  const { page, program, traffic } = opened;
  await eventually(() => answered(traffic, 'GET /config') >= 2, 'the device selection');
  assert.equal((await deviceSelector(page)).selectedIndex, -1);

  await page.selectOption('#gpuSelect', '0');
  await eventually(() => program.readConfig().gpu_device === 0, 'gpu_device 0 in config.json');
  assert.deepEqual(configPosts(traffic), [{ gpu_device: 0 }]);
  // With the page's clock stopped, only the change asks for the status again, and only
  // once the server has answered the change.
  await eventually(() => sent(traffic).filter((r) => r === 'GET /health').length === 2, 'a second GET /health');
  const order = traffic.map((entry) => `${entry.event} ${entry.method} ${entry.path}`);
  assert.ok(
    order.indexOf('answered POST /config') < order.lastIndexOf('request GET /health'),
    `the status is asked after the answer: ${order.join(', ')}`,
  );
  await finish(opened);
});
