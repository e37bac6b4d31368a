// What the page's browser tests share: the real program on port 19800 with a home of
// its own, the page served as the program serves it, Chromium, and a loopback model
// repository. The build passes the paths in the environment (see CMakeLists.txt).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  throw new Error(`playwright-core is missing in tests/page/node_modules: run scripts/setup (${error.message})`);
}

export const PAGE_PORT = 19800;

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the page tests through ctest`);
  return value;
}

// Waits for `condition` to hold (return a truthy value, which it then returns). The
// deadline only guards against a hang; it leaves room for a sanitizer build on a
// loaded machine.
export async function eventually(condition, what, deadlineMs = 60_000) {
  const deadline = Date.now() + deadlineMs;
  let last;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}; last seen: ${last}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The configuration file the program starts with, the defaults changed by `changes`.
export function configWith(changes = {}) {
  return {
    port: PAGE_PORT,
    active_model: 'small',
    hotkey: 'Super+Shift+C',
    language: 'ko',
    auto_start: false,
    gpu_device: 0,
    ...changes,
  };
}

// The program asks an installed /usr/bin/nvidia-smi before anything in its PATH: tests
// of what the tool reports skip where one is installed.
export const realNvidiaSmi =
  fs.existsSync('/usr/bin/nvidia-smi') && '/usr/bin/nvidia-smi is installed and answers first';

// The real program with a temporary home (HOME and the XDG data and config folders)
// and only a folder of fake tools in its PATH, so that no nvidia-smi of the machine
// answers unless the test installs one.
export class Program {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'quellvox-page-'));
    this.tools = path.join(this.root, 'bin');
    this.dataFolder = path.join(this.root, 'xdg-data', 'quellvox', 'Quellvox Desktop', 'data');
    this.configFolder = path.join(this.root, 'xdg-config');
    fs.mkdirSync(this.tools, { recursive: true });
    fs.mkdirSync(this.dataFolder, { recursive: true });
    this.output = '';
    this.child = null;
  }

  get modelsFolder() {
    return path.join(this.dataFolder, 'models');
  }
  get configFile() {
    return path.join(this.dataFolder, 'config.json');
  }

  writeConfig(config) {
    fs.writeFileSync(this.configFile, JSON.stringify(config, null, 2));
  }
  readConfig() {
    return JSON.parse(fs.readFileSync(this.configFile, 'utf8'));
  }

  // Copies the generated test model into the models folder under a catalogue file name.
  installModel(filename) {
    fs.mkdirSync(this.modelsFolder, { recursive: true });
    fs.copyFileSync(setting('QUELLVOX_TEST_MODEL'), path.join(this.modelsFolder, filename));
  }

  // An nvidia-smi that prints `output`; with `held`, it first waits until release() of
  // the returned handle, which keeps the program's first GET "/health" unanswered.
  installNvidiaSmi(output, { held = false } = {}) {
    const outputFile = path.join(this.root, 'nvidia-smi-output');
    const releaseFile = path.join(this.root, 'nvidia-smi-release');
    fs.writeFileSync(outputFile, output);
    // A held tool also gives up when the test's folder is gone.
    const wait = held ? `while [ ! -e '${releaseFile}' ] && [ -e '${outputFile}' ]; do /bin/sleep 0.05; done\n` : '';
    const tool = path.join(this.tools, 'nvidia-smi');
    fs.writeFileSync(tool, `#!/bin/sh\n${wait}/bin/cat '${outputFile}'\n`);
    fs.chmodSync(tool, 0o755);
    return { release: () => fs.writeFileSync(releaseFile, '') };
  }

  async start(config = configWith()) {
    if (!fs.existsSync(this.configFile)) this.writeConfig(config);
    for (const port of new Set([config.port, PAGE_PORT])) {
      if (await portAnswers(port)) throw new Error(`port ${port} is taken by another program`);
    }
    const environment = {
      ...process.env,
      HOME: path.join(this.root, 'home'),
      XDG_DATA_HOME: path.join(this.root, 'xdg-data'),
      XDG_CONFIG_HOME: this.configFolder,
      PATH: this.tools,
      NO_COLOR: '1',
    };
    this.child = spawn(setting('QUELLVOX_DESKTOP'), [], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
    for (const stream of [this.child.stdout, this.child.stderr]) {
      stream.on('data', (chunk) => (this.output += chunk));
    }
    this.exited = once(this.child, 'exit');
    await eventually(() => this.output.includes('Quellvox Desktop started on port'), 'the start line');
    await eventually(() => portAnswers(config.port), `the program listening on ${config.port}`);
  }

  // A request to the program as any client sends it; the JSON reply.
  async call(method, route, body) {
    const options = { method };
    if (body !== undefined) {
      options.headers = { 'Content-Type': 'application/json' };
      options.body = JSON.stringify(body);
    }
    const response = await fetch(`http://127.0.0.1:${PAGE_PORT}${route}`, options);
    return response.json();
  }

  // Stops the program and returns its exit code.
  async stop() {
    if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) return this.child?.exitCode;
    this.child.kill('SIGTERM');
    const [code] = await this.exited;
    return code;
  }

  async cleanUp() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// The settings page as the program serves it, from the page server tool.
export async function startPageServer() {
  const server = spawn(setting('QUELLVOX_PAGE_SERVER'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: server.stdout });
  const [url] = await once(lines, 'line');
  return {
    url,
    async close() {
      server.stdin.end();
      await once(server, 'exit');
    },
  };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
}

// A page of its own with every request to the program noted in order, with the
// answers' arrivals among them: { event: 'request' | 'answered' | 'failed', method,
// path, body }.
export async function openPage(browser, { width = 560, height = 720 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const traffic = [];
  const problems = [];
  const note = (event) => (request) => {
    const url = new URL(request.url());
    if (url.origin !== `http://localhost:${PAGE_PORT}`) {
      // The page and its favicon come from the page server; nothing else may be asked.
      if (url.hostname !== '127.0.0.1') problems.push(`outside request: ${url}`);
      return;
    }
    traffic.push({ event, method: request.method(), path: url.pathname, body: request.postData() });
  };
  page.on('request', note('request'));
  // A fetch() resolves when the answer's head arrives.
  page.on('response', (response) => note('answered')(response.request()));
  page.on('requestfailed', note('failed'));
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      problems.push(message.text());
    }
  });
  return { context, page, traffic, problems };
}

// Requests of the page to the program, as "METHOD /path", that were sent (or answered).
export function sent(traffic, event = 'request') {
  return traffic.filter((entry) => entry.event === event).map((entry) => `${entry.method} ${entry.path}`);
}

// The repository the build downloads models from, when it is a loopback address:
// serves the test model under each catalogue file name, and holds every reply after
// half its body until released.
export async function startModelRepository() {
  const match = /^http:\/\/127\.0\.0\.1:(\d+)(\/.*)?$/.exec(setting('QUELLVOX_MODEL_REPOSITORY_URL'));
  if (!match) return null;
  const folder = match[2] ?? '';
  const model = fs.readFileSync(setting('QUELLVOX_TEST_MODEL'));
  const requests = [];
  const held = [];
  let released = false;
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    if (!request.url.startsWith(`${folder}/ggml-`)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': model.length });
    const half = Math.floor(model.length / 2);
    response.write(model.subarray(0, half));
    const rest = () => response.end(model.subarray(half));
    if (released) rest();
    else held.push(rest);
  });
  server.listen(Number(match[1]), '127.0.0.1');
  await once(server, 'listening');
  return {
    requests,
    heldReplies: () => held.length,
    release() {
      released = true;
      held.splice(0).forEach((rest) => rest());
    },
    async close() {
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

// Screenshots go to the build tree.
export function screenshotPath(name) {
  const folder = setting('QUELLVOX_SCREENSHOT_DIR');
  fs.mkdirSync(folder, { recursive: true });
  return path.join(folder, name);
}

// One browser and one page server for a test file.
export function browserAndPageServer() {
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.pageServer = await startPageServer();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.pageServer?.close();
  });
  return shared;
}

// The program started with `config` after `prepare(program)` has filled its home, and
// the settings page opened on it, with its clock stopped when `frozenClock`.
// Everything is cleaned up when the test ends.
export async function settingsPage(
  t,
  shared,
  { config = configWith(), prepare = () => {}, viewport, frozenClock = false } = {},
) {
  const program = new Program();
  t.after(() => program.cleanUp());
  await prepare(program);
  await program.start(config);
  const opened = await openPage(shared.browser, viewport);
  t.after(() => opened.context.close());
  if (frozenClock) await freezeClock(opened.page);
  await opened.page.goto(shared.pageServer.url);
  return { program, ...opened };
}

// The end of every page test: the page ran without a script error, a refusal of the
// security policy or an outside request, and the program, if still running, stops
// with exit code 0.
export async function finish({ program, problems }) {
  assert.deepEqual(problems, [], 'script errors or policy refusals in the page');
  assert.equal(await program.stop(), 0, program.output);
}

// Stops the page's clock before it loads: its timers (the health poll, the download
// poll) fire only when the test runs the clock on with page.clock.runFor().
export async function freezeClock(page) {
  const start = Date.parse('2026-01-01T00:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
}
