// The page at the settings window's size and at its smallest, with live data from the
// program: the screenshots go to the build tree for a person to look at; the test
// checks that nothing runs out of its box.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserAndPageServer, eventually, finish, screenshotPath, settingsPage } from './harness.mjs';

const shared = browserAndPageServer();

// Elements whose content is wider than they are, and the page's own overflow.
function overflows(page) {
  return page.evaluate(() => {
    const boxes = [...document.querySelectorAll('.header, .status-bar, .section, .model-card, .row, .hw-summary')];
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth).map((box) => box.className);
    if (document.documentElement.scrollWidth > window.innerWidth) cut.push('page');
    return cut;
  });
}

for (const [width, height] of [
  [560, 720],
  [480, 600],
]) {
  test(`the page at ${width} x ${height}`, async (t) => {
    const opened = await settingsPage(t, shared, {
      viewport: { width, height },
      prepare: (program) => {
        program.installNvidiaSmi('NVIDIA GeForce RTX 4070 Laptop GPU, 8188\n');
        program.installModel('ggml-small.bin');
        program.installModel('ggml-base.bin');
      },
    });
    const { page, program } = opened;
    await eventually(
      async () => (await page.textContent('#statusText')) === '실행 중 — Whisper: small',
      'the loaded model in the status',
    );
    await eventually(
      async () => !(await page.locator('#gpuSection').getAttribute('class')).includes('hidden'),
      'the device selector',
    );
    await page.locator('#modelGrid .model-card').nth(8).waitFor();
    // The dot's pulse is the only animation; stop it at full strength for the picture.
    await page.addStyleTag({ content: '.status-dot { animation: none !important; }' });
    assert.deepEqual(await overflows(page), []);
    await page.screenshot({ path: screenshotPath(`settings-${width}x${height}.png`) });
    await page.screenshot({ path: screenshotPath(`settings-${width}x${height}-full.png`), fullPage: true });

    await page.click('label.switch');
    await eventually(() => program.readConfig().auto_start === true, 'auto-start on');
    await page
      .locator('.section')
      .last()
      .screenshot({ path: screenshotPath(`settings-${width}x${height}-switch-on.png`) });

    await page.click('#tabBar .tab >> text="고정밀"');
    await page.locator('#modelGrid .model-card').first().hover();
    await page.screenshot({ path: screenshotPath(`settings-${width}x${height}-premium-hover.png`), fullPage: true });

    assert.equal(await program.stop(), 0, program.output);
    await eventually(async () => (await page.textContent('#statusText')) === '연결 안 됨', 'the stopped server');
    await page.screenshot({ path: screenshotPath(`settings-${width}x${height}-stopped.png`) });
    await finish(opened);
  });
}
