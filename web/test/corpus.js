// The page's WebAssembly build run by Node.js over every file of the corpus
// and the fixtures: each listing, in each input mode, must be what the
// program writes, messages included; and each exact listing written back
// and checked must give what output mode and check mode give.
//
//   node --no-experimental-fetch web/test/corpus.js MODULE PROGRAM DATA [CORPUS]
//
// MODULE is the built morvane.js, PROGRAM the built command-line program.
// Exit statuses are compared too.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [modulefile, program, data, corpus] = process.argv.slice(2).map((argument) => path.resolve(argument));
if (!modulefile || !program || !data) {
    console.error('usage: node corpus.js MODULE PROGRAM DATA [CORPUS]');
    process.exit(2);
}
const core = require(modulefile)();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-corpus-'));

// The calls of the page (app.js), with names as bytes.
const messagekinds = ['progress', 'notice', 'error', 'finding', 'fatal'];
function run(bytes, name, call) {
    const room = core._webinput(bytes.length);
    core.HEAPU8.set(bytes, room);
    const top = core.stackSave();
    let code;
    try {
        const size = core.lengthBytesUTF8(name) + 1;
        const pointer = core.stackAlloc(size);
        core.stringToUTF8(name, pointer, size);
        code = call(pointer, bytes.length);
    } finally {
        core.stackRestore(top);
    }
    const heap = core.HEAPU8;
    const cstring = (at) => Buffer.from(heap.subarray(at, heap.indexOf(0, at))).toString('utf8');
    const result = { code, text: Buffer.from(heap.subarray(core._webtext(), core._webtext() + core._webtextsize())), messages: [], files: new Map() };
    for (let i = 0; i < core._webmessagecount(); ++i)
        result.messages.push({ kind: messagekinds[core._webmessagekind(i)], line: core._webmessageline(i), text: cstring(core._webmessagetext(i)) });
    for (let i = 0; i < core._webfilecount(); ++i) {
        const at = core._webfilebytes(i);
        result.files.set(cstring(core._webfilename(i)), Buffer.from(heap.subarray(at, at + core._webfilesize(i))));
    }
    return result;
}
function native(args, folder) {
    const result = spawnSync(program, args, { cwd: folder, maxBuffer: 1 << 28 });
    if (result.error) throw result.error;
    return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString('utf8') };
}
function written(folder, except) {
    const files = new Map();
    for (const name of fs.readdirSync(folder).sort())
        if (name !== except) files.set(name, fs.readFileSync(path.join(folder, name)));
    return files;
}

const kinds = { prg: [0, []], t64: [1, ['-t']], d64: [2, ['--disk']], d71: [2, ['--disk']], d81: [2, ['--disk']] };
// The options, and the dialect of reading (bindings.h: 0 by the load
// address, -1 --dialect=auto, else a dialect's code).
const optionsets = [[0, []], [1, ['-a']], [2, ['-s']], [4, ['--exact']], [16, ['--quiet']], [0, ['--dialect=auto'], -1],
    [4, ['--dialect=basic35', '--exact'], 6], [0, ['--dialect=simons'], 9], [0, ['--dialect=basic65'], 11]];
let failures = 0;
let compared = 0;
function fail(file, what, detail) {
    ++failures;
    if (failures <= 20) console.log('not ok - ' + file + ': ' + what + (detail ? '\n# ' + detail : ''));
}

function checkfile(file) {
    const [kind, kindflags] = kinds[path.extname(file).slice(1).toLowerCase()];
    const name = path.basename(file);
    const folder = path.dirname(file);
    const bytes = fs.readFileSync(file);
    for (const [options, flags, dialect = 0] of optionsets) {
        const page = run(bytes, name, (pointer, size) => core._weblistin(pointer, kind, size, options, dialect));
        const expected = native(['-i', ...kindflags, ...flags, name], folder);
        ++compared;
        if (Buffer.compare(expected.stdout, page.text) !== 0) fail(file, 'listing ' + flags.join(' '));
        if (expected.stderr !== page.messages.map((message) => message.text).join('')) fail(file, 'messages ' + flags.join(' '));
        if (expected.status !== page.code) fail(file, 'status ' + expected.status + ' against ' + page.code);
    }

    // The exact listing back to programs, in a folder of its own.
    const listing = native(['-i', ...kindflags, '--exact', name], folder).stdout;
    if (!listing.length) return;
    const into = fs.mkdtempSync(path.join(work, 'w-'));
    fs.writeFileSync(path.join(into, 'listing.txt'), listing);
    const expected = native(['-o', 'listing.txt'], into);
    const page = run(listing, 'listing.txt', (pointer, size) => core._webwrite(pointer, size, 0, 0, 0));
    ++compared;
    const files = written(into, 'listing.txt');
    if ([...files.keys()].join('/') !== [...page.files.keys()].sort().join('/')) fail(file, 'names written', [...files.keys()].join(' ') + ' against ' + [...page.files.keys()].join(' '));
    for (const [written, content] of files)
        if (!page.files.has(written) || Buffer.compare(content, page.files.get(written)) !== 0) fail(file, 'program written ' + written);
    if (expected.stderr !== page.messages.map((message) => message.text).join('')) fail(file, 'output mode messages');
    if (expected.status !== page.code) fail(file, 'output mode status ' + expected.status + ' against ' + page.code);
    const checked = native(['-o', '--check', 'listing.txt'], into);
    const check = run(listing, 'listing.txt', (pointer, size) => core._webcheck(pointer, size, 0, 0));
    if (checked.stderr !== check.messages.map((message) => message.text).join('')) fail(file, 'check findings');
    if (checked.status !== check.code) fail(file, 'check status');
    for (const message of check.messages) {
        const line = /^listing\.txt:(\d+):/.exec(message.text);
        if (line && Number(line[1]) !== message.line) fail(file, 'finding placed at line ' + message.line + ': ' + message.text);
    }
    fs.rmSync(into, { recursive: true, force: true });
}

const files = fs.readdirSync(data).filter((file) => kinds[path.extname(file).slice(1).toLowerCase()]).map((file) => path.join(data, file));
if (corpus && fs.existsSync(corpus)) {
    for (const folder of ['prg', 't64', 'disk']) {
        const where = path.join(corpus, folder);
        if (!fs.existsSync(where)) continue;
        for (const file of fs.readdirSync(where).sort())
            if (kinds[path.extname(file).slice(1).toLowerCase()]) files.push(path.join(where, file));
    }
} else {
    console.log('# no corpus: the fixtures alone');
}
const started = Date.now();
for (const file of files) checkfile(file);
fs.rmSync(work, { recursive: true, force: true });
console.log('# ' + files.length + ' files, ' + compared + ' comparisons with the program in ' + ((Date.now() - started) / 1000).toFixed(1) + ' s');
console.log(failures ? 'not ok - ' + failures + ' differences' : 'ok - every listing, program and finding as the program gives it');
process.exit(failures ? 1 : 0);
