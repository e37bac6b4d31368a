// The model section of the page against the real program: the cards, the tabs,
// activation, deletion and the download flow against a loopback model repository.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  browserAndPageServer,
  configWith,
  eventually,
  finish,
  screenshotPath,
  sent,
  settingsPage,
  startModelRepository,
} from './harness.mjs';

const shared = browserAndPageServer();

function cards(page) {
  return page.$$eval('#modelGrid .model-card', (all) =>
    all.map((card) => ({
      name: card.querySelector('.model-name').textContent,
      size: card.querySelector('.model-size').textContent,
      description: card.querySelector('.model-desc')?.textContent ?? '',
      badges: [...card.querySelectorAll('.badge')].map((badge) => badge.textContent),
      remove: card.querySelector('.delete-btn')
        ? [card.querySelector('.delete-btn').textContent, card.querySelector('.delete-btn').title]
        : null,
      highlighted: card.classList.contains('active'),
      progress: card.querySelector('.progress-track') !== null,
    })),
  );
}

function cardNames(page) {
  return page.$$eval('#modelGrid .model-card .model-name', (names) => names.map((name) => name.textContent));
}

function card(page, name) {
  return page
    .locator('#modelGrid .model-card')
    .filter({ has: page.locator('.model-name', { hasText: new RegExp(`^${name}$`) }) });
}

function cardsShown(page, count) {
  return eventually(async () => (await page.locator('#modelGrid .model-card').count()) === count, `${count} cards`);
}

// The requests sent after the first `since` entries of the traffic.
function sentSince(traffic, since) {
  return sent(traffic.slice(since));
}

test('nine cards in catalogue order with their sizes, descriptions and badges', async (t) => {
  const opened = await settingsPage(t, shared, {
    prepare: (program) => {
      program.installModel('ggml-base.bin');
      program.installModel('ggml-medium-q5_0.bin');
    },
  });
  const { page, program } = opened;
  await cardsShown(page, 9);
  const { models } = await program.call('GET', '/models');
  const description = (name) => models.find((model) => model.name === name).description;
  const row = (name, size, badges, { remove = false, highlighted = false } = {}) => ({
    name,
    size,
    description: description(name),
    badges,
    remove: remove ? ['✕', '삭제'] : null,
    highlighted,
    progress: false,
  });
  assert.deepEqual(await cards(page), [
    row('tiny', '75 MB', ['미다운로드']),
    row('base', '142 MB', ['다운로드됨'], { remove: true }),
    row('small', '466 MB', ['활성'], { highlighted: true }),
    row('medium', '1.5 GB', ['미다운로드', 'GPU 추천']),
    row('large-v3', '3.0 GB', ['미다운로드', 'GPU 추천']),
    row('large-v3-turbo', '1.5 GB', ['미다운로드', 'GPU 추천']),
    row('small-q5', '190 MB', ['미다운로드']),
    row('medium-q5', '540 MB', ['다운로드됨'], { remove: true }),
    row('large-v3-q5', '1.1 GB', ['미다운로드']),
  ]);
  assert.equal(description('tiny'), '가장 빠름, 정확도 낮음');

  const looks = await page.evaluate(() => {
    const grid = getComputedStyle(document.getElementById('modelGrid'));
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      columns: grid.gridTemplateColumns.split(' ').length,
      gap: grid.columnGap,
      activeBorder: style('.model-card.active').borderTopColor,
      activeBackground: style('.model-card.active').backgroundColor,
      downloaded: style('.badge-downloaded').color,
      gpu: [style('.badge-gpu').color, style('.badge-gpu').fontSize],
    };
  });
  assert.deepEqual(looks, {
    columns: 2,
    gap: '8px',
    activeBorder: 'rgb(26, 26, 26)',
    activeBackground: 'rgb(250, 250, 250)',
    downloaded: 'rgb(21, 128, 61)',
    gpu: ['rgb(82, 82, 82)', '9px'],
  });
  await finish(opened);
});

test('tabs filter the cards without a request; a click beside the buttons changes nothing', async (t) => {
  const opened = await settingsPage(t, shared, { frozenClock: true });
  const { page, traffic } = opened;
  await cardsShown(page, 9);
  await eventually(() => sent(traffic, 'answered').length >= 5, 'the start-up answers');
  const before = traffic.length;
  const selected = () => page.$$eval('#tabBar .tab.active', (tabs) => tabs.map((tab) => tab.textContent));

  const tabs = [
    ['기본', ['tiny', 'base', 'small', 'medium']],
    ['고정밀', ['large-v3', 'large-v3-turbo']],
    ['경량', ['small-q5', 'medium-q5', 'large-v3-q5']],
    ['전체', ['tiny', 'base', 'small', 'medium', 'large-v3', 'large-v3-turbo', 'small-q5', 'medium-q5', 'large-v3-q5']],
    ['고정밀', ['large-v3', 'large-v3-turbo']],
  ];
  for (const [tab, names] of tabs) {
    await page.click(`#tabBar .tab >> text="${tab}"`);
    assert.deepEqual(await selected(), [tab]);
    assert.deepEqual(await cardNames(page), names, tab);
  }
  const bar = await page.locator('#tabBar').boundingBox();
  await page.mouse.click(bar.x + bar.width - 4, bar.y + bar.height / 2);
  assert.deepEqual(await selected(), ['고정밀']);
  assert.deepEqual(await cardNames(page), ['large-v3', 'large-v3-turbo']);
  assert.deepEqual(sentSince(traffic, before), []);
  await finish(opened);
});

test('a listing that fails on the server shows the empty-category line in every tab', async (t) => {
  const opened = await settingsPage(t, shared, {
    // A file where the models folder belongs: GET "/models" answers its "error".
    prepare: (program) => fs.writeFileSync(program.modelsFolder, 'not a folder'),
  });
  const { page } = opened;
  const message = () =>
    page.evaluate(() => {
      const line = document.querySelector('#modelGrid > *');
      const style = line && getComputedStyle(line);
      return (
        line && {
          lines: document.getElementById('modelGrid').children.length,
          text: line.textContent,
          spansTheGrid: style.gridColumnStart === '1' && style.gridColumnEnd === '-1',
          align: style.textAlign,
          font: style.fontSize,
          padding: [style.paddingTop, style.paddingBottom],
        }
      );
    });
  const expected = {
    lines: 1,
    text: '해당 카테고리에 모델이 없습니다',
    spansTheGrid: true,
    align: 'center',
    font: '12px',
    padding: ['16px', '16px'],
  };
  await eventually(async () => (await message())?.text === expected.text, 'the empty-category line');
  assert.deepEqual(await message(), expected);
  await page.click('#tabBar .tab >> text="경량"');
  assert.deepEqual(await message(), expected);
  await finish(opened);
});

// The page on a frozen clock with "base" downloaded (and inactive), once the start-up
// requests have been answered.
async function pageWithBaseDownloaded(t) {
  const opened = await settingsPage(t, shared, {
    prepare: (program) => program.installModel('ggml-base.bin'),
    frozenClock: true,
  });
  await cardsShown(opened.page, 9);
  await eventually(() => sent(opened.traffic, 'answered').length >= 5, 'the start-up answers');
  return opened;
}

test('delete: cancel sends nothing; OK deletes the file and redraws from a fresh list', async (t) => {
  const opened = await pageWithBaseDownloaded(t);
  const { page, program, traffic } = opened;
  const modelFile = path.join(program.modelsFolder, 'ggml-base.bin');
  const questions = [];
  const answerNext = (accept) =>
    page.once('dialog', (dialog) => {
      questions.push([dialog.type(), dialog.message()]);
      return accept ? dialog.accept() : dialog.dismiss();
    });

  let since = traffic.length;
  answerNext(false);
  await card(page, 'base').locator('.delete-btn').click();
  await eventually(() => questions.length === 1, 'the question');
  // A request of the click would have been sent before the click returned.
  assert.deepEqual(sentSince(traffic, since), []);
  assert.ok(fs.existsSync(modelFile));

  since = traffic.length;
  answerNext(true);
  await card(page, 'base').locator('.delete-btn').click();
  await eventually(async () => (await cards(page))[1].badges[0] === '미다운로드', 'base shown as not downloaded');
  assert.deepEqual(questions, [
    ['confirm', '"base" 모델을 삭제하시겠습니까?'],
    ['confirm', '"base" 모델을 삭제하시겠습니까?'],
  ]);
  assert.deepEqual(sentSince(traffic, since), ['DELETE /models/base', 'GET /models']);
  assert.ok(!fs.existsSync(modelFile));
  assert.equal((await cards(page))[1].remove, null);
  await finish(opened);
});

test('a click on the active card sends nothing; on a downloaded one it activates, then asks the list and the status', async (t) => {
  const opened = await pageWithBaseDownloaded(t);
  const { page, program, traffic } = opened;

  const since = traffic.length;
  await card(page, 'small').click();
  await card(page, 'base').click();
  await eventually(
    async () => (await page.textContent('#statusText')) === '실행 중 — Whisper: base',
    'base named in the status',
  );
  assert.deepEqual(sentSince(traffic, since), ['POST /models/base/activate', 'GET /models', 'GET /health']);
  const order = traffic.slice(since).map((entry) => `${entry.event} ${entry.method} ${entry.path}`);
  assert.ok(
    order.indexOf('answered POST /models/base/activate') < order.indexOf('request GET /models'),
    order.join(', '),
  );
  assert.ok(order.indexOf('answered GET /models') < order.indexOf('request GET /health'), order.join(', '));
  const shown = await cards(page);
  assert.deepEqual([shown[1].badges, shown[1].highlighted, shown[2].badges], [['활성'], true, ['미다운로드']]);
  assert.equal(program.readConfig().active_model, 'base');
  await finish(opened);
});

test('download: the bar creeps to 90 % while the file comes, survives no redraw, and the model is activated at the end', async (t) => {
  const repository = await startModelRepository();
  if (!repository) {
    t.skip('configure with -DMODEL_REPOSITORY_URL=http://127.0.0.1:<port>/<folder> to run this test');
    return;
  }
  t.after(() => repository.close());
  const opened = await settingsPage(t, shared, { frozenClock: true });
  const { page, program, traffic } = opened;
  await cardsShown(page, 9);
  await eventually(() => sent(traffic, 'answered').length >= 5, 'the start-up answers');

  await card(page, 'tiny').click();
  const fill = await page.waitForSelector('#modelGrid .progress-track > .progress-fill', { state: 'attached' });
  const width = () => fill.evaluate((element) => element.style.width);
  const looks = await fill.evaluate((element) => ({
    start: getComputedStyle(element).width,
    transition: getComputedStyle(element).transition,
    track: getComputedStyle(element.parentElement).height,
  }));
  assert.deepEqual(looks, { start: '0px', transition: 'width 0.3s', track: '3px' });
  await eventually(
    () => sent(traffic, 'answered').includes('POST /models/tiny/download'),
    'the download request answered',
  );
  await eventually(() => repository.heldReplies() === 1, 'the repository holding half the file');

  // Every tick of the poll moves the bar 5 % on, up to 90 %, while the file is not complete.
  const widths = [];
  await eventually(async () => {
    await page.clock.runFor(2000);
    const now = await width();
    if (now) widths.push(now);
    return widths.length === 20;
  }, 'twenty ticks');
  const expected = Array.from({ length: 20 }, (_, tick) => `${Math.min(5 * (tick + 1), 90)}%`);
  assert.deepEqual(widths, expected);
  await eventually(
    () => sent(traffic, 'answered').filter((r) => r === 'GET /models').length >= 21,
    'the polls answered',
  );
  await page.screenshot({ path: screenshotPath('download-560x720.png') });

  // A second click while the download runs starts nothing new.
  await card(page, 'tiny').click();
  assert.equal(sent(traffic).filter((r) => r === 'POST /models/tiny/download').length, 1);

  // A tab change redraws the grid without the bar; the download goes on.
  await page.click('#tabBar .tab >> text="기본"');
  assert.deepEqual(
    (await cards(page)).map((shown) => shown.progress),
    [false, false, false, false],
  );

  repository.release();
  await eventually(async () => {
    await page.clock.runFor(2000);
    const tiny = (await cards(page)).find((shown) => shown.name === 'tiny');
    return tiny.highlighted && tiny.badges[0] === '활성';
  }, 'tiny activated and redrawn');
  assert.equal(await width(), '100%');
  assert.equal(sent(traffic).filter((r) => r === 'POST /models/tiny/activate').length, 1);
  await eventually(
    async () => (await page.textContent('#statusText')) === '실행 중 — Whisper: tiny',
    'tiny named in the status',
  );
  assert.equal(program.readConfig().active_model, 'tiny');
  assert.deepEqual(repository.requests, [
    `${new URL(process.env.QUELLVOX_MODEL_REPOSITORY_URL).pathname}/ggml-tiny.bin`,
  ]);
  assert.equal(
    fs
      .readFileSync(path.join(program.modelsFolder, 'ggml-tiny.bin'))
      .compare(fs.readFileSync(process.env.QUELLVOX_TEST_MODEL)),
    0,
  );
  await finish(opened);
});
