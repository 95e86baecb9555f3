// A headless Chromium driven over the DevTools protocol through the pipe it
// opens on descriptors 3 and 4, so that the test needs nothing from npm.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function findchromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
        try {
            return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
        } catch (e) {
            // not this one
        }
    }
    return null;
}

// Chromium started with a profile of its own that nothing of the machine's
// touches and that asks nothing of the network.
function launch(executable) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-chromium-'));
    const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--user-data-dir=' + profile, '--remote-debugging-pipe', 'about:blank'];
    // Its sandbox refuses to start for root, as the machines of CI run it.
    if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
    const child = spawn(executable, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => { errors += chunk; });

    let next = 0;
    const waiting = new Map();
    const listeners = [];
    let pending = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
        pending = Buffer.concat([pending, chunk]);
        for (let end; (end = pending.indexOf(0)) >= 0;) {
            const message = JSON.parse(pending.subarray(0, end).toString('utf8'));
            pending = pending.subarray(end + 1);
            if (message.id !== undefined && waiting.has(message.id)) {
                const { resolve, reject, method } = waiting.get(message.id);
                waiting.delete(message.id);
                if (message.error) reject(new Error(method + ': ' + message.error.message));
                else resolve(message.result);
            } else if (message.method) {
                for (const listener of listeners)
                    if (listener.method === message.method && (!listener.session || listener.session === message.sessionId))
                        listener.call(message.params);
            }
        }
    });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    exited.then(() => {
        for (const { reject, method } of waiting.values()) reject(new Error(method + ': the browser ended\n' + errors));
        waiting.clear();
    });

    function send(method, params, session) {
        const id = ++next;
        const message = { id: id, method: method, params: params || {} };
        if (session) message.sessionId = session;
        return new Promise((resolve, reject) => {
            waiting.set(id, { resolve, reject, method });
            child.stdio[3].write(JSON.stringify(message) + '\0');
        });
    }
    function on(method, call, session) {
        listeners.push({ method, call, session });
    }
    async function close() {
        try {
            await Promise.race([send('Browser.close'), exited]);
        } catch (e) {
            // it is ending anyway
        }
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
        fs.rmSync(profile, { recursive: true, force: true });
    }
    return { send, on, close, stderr: () => errors };
}

// A page of its own in that browser: send and on for its session, and the
// few things a test does with a page.
async function openpage(browser) {
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    const send = (method, params) => browser.send(method, params, sessionId);
    const on = (method, call) => browser.on(method, call, sessionId);

    async function evaluate(expression) {
        const reply = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
        if (reply.exceptionDetails)
            throw new Error('in the page: ' + (reply.exceptionDetails.exception
                ? reply.exceptionDetails.exception.description : reply.exceptionDetails.text));
        return reply.result.value;
    }
    async function waitfor(expression, what, seconds) {
        const until = Date.now() + (seconds || 20) * 1000;
        for (;;) {
            const value = await evaluate(expression);
            if (value) return value;
            if (Date.now() > until) throw new Error('timed out waiting for ' + what);
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
    }
    async function setfiles(selector, files) {
        const { result } = await send('Runtime.evaluate', { expression: 'document.querySelector(' + JSON.stringify(selector) + ')' });
        await send('DOM.setFileInputFiles', { objectId: result.objectId, files: files.map((file) => path.resolve(file)) });
    }
    async function navigate(url) {
        const loaded = new Promise((resolve) => on('Page.loadEventFired', resolve));
        const reply = await send('Page.navigate', { url });
        if (reply.errorText) throw new Error('cannot open ' + url + ': ' + reply.errorText);
        await loaded;
    }
    return { send, on, evaluate, waitfor, setfiles, navigate };
}

module.exports = { findchromium, launch, openpage };
