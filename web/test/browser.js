// The page in a real browser: headless Chromium opens it from file:// with
// the browser's usual file rules, takes files through the page's own file
// inputs, and what the page shows and downloads must be what the program
// writes for the same files, byte for byte.
//
//   node web/test/browser.js PAGE PROGRAM DATA [CORPUS]
//
// PAGE is the built index.html, PROGRAM the built command-line program,
// DATA the folder of test fixtures; CORPUS, when it is there, adds real
// programs, archives and disk images. The screenshots go beside PAGE.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const devtools = require('./devtools');

const [pagefile, program, data, corpus] = process.argv.slice(2).map((argument) => path.resolve(argument));
if (!pagefile || !program || !data) {
    console.error('usage: node browser.js PAGE PROGRAM DATA [CORPUS]');
    process.exit(2);
}
const pagedir = path.dirname(pagefile);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-web-'));

let failures = 0;
let count = 0;
function report(ok, what, detail) {
    ++count;
    console.log((ok ? 'ok ' : 'not ok ') + count + ' - ' + what);
    if (!ok) {
        ++failures;
        if (detail) console.log(detail.replace(/^/gm, '# '));
    }
}
// Where two texts part, for the report of a failure.
function difference(expected, actual) {
    let at = 0;
    while (at < expected.length && expected[at] === actual[at]) ++at;
    const line = expected.slice(0, at).split('\n').length;
    return 'first difference at character ' + at + ' (line ' + line + ')\nexpected: '
        + JSON.stringify(expected.slice(Math.max(0, at - 40), at + 60)) + '\nshown:    '
        + JSON.stringify(actual.slice(Math.max(0, at - 40), at + 60));
}
function same(expected, actual, what) {
    report(expected === actual, what, expected === actual ? '' : difference(expected, actual));
}
function samebytes(expected, actual, what) {
    const ok = expected && actual && Buffer.compare(Buffer.from(expected), Buffer.from(actual)) === 0;
    report(ok, what, ok ? '' : 'expected ' + (expected ? expected.length : 'no file') + ' bytes, got '
        + (actual ? actual.length : 'no file'));
}

// The program run on files of one folder by their plain names, as the page
// names them.
function native(args, folder) {
    const run = spawnSync(program, args, { cwd: folder, maxBuffer: 1 << 28 });
    if (run.error) throw run.error;
    return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString('utf8') };
}
const kindflags = { prg: [], t64: ['-t'], d64: ['--disk'], d71: ['--disk'], d81: ['--disk'] };
function kindof(file) {
    return path.extname(file).slice(1).toLowerCase();
}
// The page lists each file in a run of its own, so that one it cannot read
// does not end the listing of the rest; its "Read as" stands for -t and
// --disk, which else follow each file's extension.
const readas = { '-t': '1', '--disk': '2' };
function expectedlisting(files, options) {
    let stdout = '';
    let stderr = '';
    const statuses = [];
    const kindgiven = options.some((option) => readas[option]);
    for (const file of files) {
        const run = native(['-i', ...(kindgiven ? [] : kindflags[kindof(file)]), ...options, path.basename(file)], path.dirname(file));
        stdout += run.stdout.toString('latin1');
        stderr += run.stderr;
        statuses.push(run.status);
    }
    return { stdout, stderr, statuses: statuses.join(' ') };
}

const fixtures = fs.readdirSync(data).sort();
for (const file of fixtures) fs.copyFileSync(path.join(data, file), path.join(work, file));
const prgs = fixtures.filter((file) => kindof(file) === 'prg').map((file) => path.join(work, file));

// A disk image always, from a listing of the fixtures.
native(['-o', '-2', '--disk=games.d64', 'games.txt'], work);
native(['-o', '-7', '--disk=games.d81', 'c128.txt'], work);
// An archive and an image under a program file's name, which the program
// gives a hint for.
fs.copyFileSync(path.join(work, 'games.t64'), path.join(work, 'tape.prg'));
fs.copyFileSync(path.join(work, 'games.d64'), path.join(work, 'disk.prg'));
// Files the page cannot read: no archive, a disk of no drive's size.
fs.writeFileSync(path.join(work, 'notes.t64'), 'these are notes, not an archive\n');
fs.writeFileSync(path.join(work, 'short.d64'), Buffer.alloc(1000, 0));
// A program of about 50 KB, for the time listing takes.
const biglines = ['start tok64 big.prg'];
for (let line = 1; line <= 820; ++line)
    biglines.push(line * 10 + ' PRINT"{clear}{white}line ' + line + ' of a long program{space*3}";A$(I);:IF X>'
        + line + ' THEN GOSUB ' + line * 10);
biglines.push('stop tok64', '');
fs.mkdirSync(path.join(work, 'big'));
fs.writeFileSync(path.join(work, 'big', 'big.txt'), biglines.join('\n'));
native(['-o', '-7', 'big.txt'], path.join(work, 'big'));
const big = path.join(work, 'big', 'big.prg');

const readingcases = [
    { what: 'the fixture programs', files: prgs, options: [] },
    { what: 'the fixture programs, exact', files: prgs, options: ['--exact'] },
    { what: 'the fixture programs, strict', files: prgs, options: ['-s'] },
    { what: 'the fixture programs, all load addresses', files: prgs, options: ['-a'] },
    { what: 'a T64 archive', files: [path.join(work, 'games.t64')], options: [] },
    { what: 'a D64 and a D81 image', files: [path.join(work, 'games.d64'), path.join(work, 'games.d81')], options: [] },
    { what: 'files it cannot read among ones it can', files: [path.join(work, 'notes.t64'), path.join(work, 'menu.prg'),
        path.join(work, 'short.d64')], options: [] },
    { what: 'an archive and an image, quiet', files: [path.join(work, 'games.t64'), path.join(work, 'games.d64')], options: ['--quiet'] },
    { what: 'an archive and an image named as programs', files: [path.join(work, 'tape.prg'), path.join(work, 'disk.prg')], options: [] },
    { what: 'an archive named as a program, read as an archive', files: [path.join(work, 'tape.prg')], options: ['-t'] },
    { what: 'an image named as a program, read as an image', files: [path.join(work, 'disk.prg')], options: ['--disk'] },
    { what: 'the fixture programs, each dialect by its load address', files: prgs, options: ['--dialect=auto'] },
];
// The page's Dialect menu of reading stands for --dialect=NAME; every
// fixture read in each dialect the menu adds to the load addresses' own.
const readdialects = { auto: '-1', basic2: '1', graphics52: '2', tfc3: '3', basic70: '4', basic71: '5', basic35: '6',
    basic4: '7', basic1: '8', simons: '9', basic10: '10', basic65: '11' };
for (const name of ['basic35', 'basic4', 'basic1', 'simons', 'basic10', 'basic65'])
    readingcases.push({ what: 'the fixture programs as ' + name, files: prgs, options: ['--dialect=' + name] });
function corpusfiles(folder, kinds) {
    const where = path.join(corpus, folder);
    return fs.readdirSync(where).filter((file) => kinds.includes(kindof(file))).sort().map((file) => path.join(where, file));
}
if (corpus && fs.existsSync(path.join(corpus, 'prg'))) {
    const all = corpusfiles('prg', ['prg']);
    // Every seventh program: all kinds of them, and a listing the page
    // still shows at once.
    const some = all.filter((file, i) => i % 7 === 0);
    readingcases.push({ what: 'programs of the corpus', files: some, options: [] });
    readingcases.push({ what: 'programs of the corpus, exact', files: some, options: ['--exact'] });
    const archives = corpusfiles('t64', ['t64']);
    if (archives.length) readingcases.push({ what: 'the archives of the corpus', files: archives, options: [] });
    const disks = corpusfiles('disk', ['d64', 'd71', 'd81']);
    if (disks.length) readingcases.push({ what: 'the disk images of the corpus', files: disks, options: [] });
} else {
    console.log('# no corpus: only the fixtures are listed');
}

const optionboxes = { '-a': 'all', '-s': 'strict', '--exact': 'exact', '--quiet': 'quiet' };

async function main() {
    const executable = devtools.findchromium();
    if (!executable) throw new Error('no Chromium on the PATH');
    const browser = devtools.launch(executable);
    const downloads = path.join(work, 'downloads');
    fs.mkdirSync(downloads);
    try {
        await browser.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
        const page = await devtools.openpage(browser);
        const requests = [];
        const troubles = [];
        page.on('Network.requestWillBeSent', (event) => requests.push(event.request.url));
        page.on('Runtime.exceptionThrown', (event) => troubles.push(event.exceptionDetails.exception
            ? event.exceptionDetails.exception.description : event.exceptionDetails.text));
        page.on('Runtime.consoleAPICalled', (event) => {
            if (event.type === 'error' || event.type === 'warning') troubles.push(event.args.map((arg) => arg.value).join(' '));
        });
        page.on('Log.entryAdded', (event) => {
            if (event.entry.level === 'error') troubles.push(event.entry.text);
        });
        for (const domain of ['Page', 'Runtime', 'Network', 'Log', 'DOM']) await page.send(domain + '.enable');
        await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
        await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'light' }] });

        await page.navigate(pathToFileURL(pagefile).href);
        await page.waitfor('document.documentElement.dataset.ready === "yes"', 'the page to start');
        report(true, 'the page starts from ' + pathToFileURL(pagefile).protocol);

        async function listinpage(files, options) {
            const boxes = {};
            for (const [flag, id] of Object.entries(optionboxes)) boxes[id] = options.includes(flag);
            const before = await page.evaluate('Number(document.documentElement.dataset.listed || 0)');
            // Setting the boxes lists the files shown before again; the
            // new files come after.
            const kind = options.map((option) => readas[option]).find(Boolean) || '';
            const named = options.map((option) => /^--dialect=(.*)$/.exec(option)).find(Boolean);
            const dialect = named ? readdialects[named[1]] : '0';
            await page.evaluate('(' + function (boxes, kind, dialect) {
                for (const [id, on] of Object.entries(boxes))
                    if (document.getElementById(id).checked !== on) document.getElementById(id).click();
                for (const [id, value] of [['readas', kind], ['readdialect', dialect]]) {
                    const select = document.getElementById(id);
                    if (select.value !== value) {
                        select.value = value;
                        select.dispatchEvent(new Event('change'));
                    }
                }
            } + ')(' + JSON.stringify(boxes) + ', ' + JSON.stringify(kind) + ', ' + JSON.stringify(dialect) + ')');
            const settled = await page.evaluate('Number(document.documentElement.dataset.listed || 0)');
            await page.setfiles('#files', files);
            await page.waitfor('Number(document.documentElement.dataset.listed || 0) > ' + Math.max(before, settled), 'the listing');
            return page.evaluate('({ listing: document.getElementById("listing").textContent, '
                + 'messages: Array.from(document.querySelectorAll("#messages li:not(.page)")).map((item) => item.textContent + "\\n").join(""), '
                + 'told: Array.from(document.querySelectorAll("#messages li.status")).map((item) => item.textContent), '
                + 'statuses: document.getElementById("status").dataset.statuses, status: document.getElementById("status").textContent, '
                + 'ms: document.getElementById("status").dataset.ms, convertms: document.getElementById("status").dataset.convertms, '
                + 'escapes: document.querySelectorAll("#listing .e").length })');
        }

        for (const c of readingcases) {
            const shown = await listinpage(c.files, c.options);
            const expected = expectedlisting(c.files, c.options);
            same(expected.stdout, shown.listing, 'listing of ' + c.what + ' (' + c.files.length + ' files, '
                + expected.stdout.length + ' bytes)');
            same(expected.stderr, shown.messages, 'messages of ' + c.what);
            same(expected.statuses, shown.statuses, 'exit status of each file of ' + c.what);
            const failed = c.files.filter((file, i) => expected.statuses.split(' ')[i] !== '0').map((file) => path.basename(file));
            same(failed.map((name) => name + ': no program listed (exit status 1)').join('\n'), shown.told.join('\n'),
                'the files of ' + c.what + ' that give exit status 1 are told');
            report(shown.status.includes('(exit status ' + (failed.length ? 1 : 0) + ')'), 'the status line of ' + c.what
                + ' gives the exit status', shown.status);
            const braces = (expected.stdout.match(/\{[^}\n]*\}/g) || []).length;
            if (braces) report(shown.escapes > 0, 'brace escapes marked in the listing of ' + c.what);
        }

        // The time it takes, measured by the page from the bytes in memory to
        // the listing shown.
        const timed = await listinpage([big], []);
        same(expectedlisting([big], []).stdout, timed.listing, 'listing of a program of ' + fs.statSync(big).size + ' bytes');
        console.log('# listing ' + fs.statSync(big).size + ' bytes took ' + timed.ms + ' ms in the page ('
            + timed.convertms + ' ms of it converting)');

        // Downloads: what a button gives, by its name.
        let began = null;
        const progress = new Map();
        browser.on('Browser.downloadWillBegin', (event) => { began = event; });
        browser.on('Browser.downloadProgress', (event) => {
            if (event.state !== 'inProgress') progress.set(event.guid, event.state);
        });
        async function download(click) {
            began = null;
            await page.evaluate(click);
            const until = Date.now() + 20000;
            while (!(began && progress.has(began.guid))) {
                if (Date.now() > until) throw new Error('no download from ' + click);
                await new Promise((resolve) => setTimeout(resolve, 20));
            }
            if (progress.get(began.guid) !== 'completed') throw new Error('download ' + progress.get(began.guid));
            return { name: began.suggestedFilename, bytes: fs.readFileSync(path.join(downloads, began.guid)) };
        }

        // Typing into the editor: each line one input as the keyboard gives
        // it, the check waited for.
        async function type(text, dialect, auto, quiet = false) {
            await page.evaluate('(' + function (dialect, auto, quiet) {
                const editor = document.getElementById('editor');
                document.getElementById('name').value = 'listing.txt';
                editor.value = '';
                editor.dispatchEvent(new Event('input'));
                const select = document.getElementById('dialect');
                select.value = dialect;
                select.dispatchEvent(new Event('change'));
                if (document.getElementById('auto').checked !== auto) document.getElementById('auto').click();
                if (document.getElementById('writequiet').checked !== quiet) document.getElementById('writequiet').click();
                editor.focus();
            } + ')(' + JSON.stringify(String(dialect)) + ', ' + auto + ', ' + quiet + ')');
            for (const line of text.split(/(?<=\n)/)) await page.send('Input.insertText', { text: line });
            await page.waitfor('document.getElementById("editor").dataset.pending === "no"', 'the check', 20);
        }
        function folderwith(name, text) {
            const folder = fs.mkdtempSync(path.join(work, 'write-'));
            fs.writeFileSync(path.join(folder, name), text, 'latin1');
            return folder;
        }
        const shownstatus = (id) => page.evaluate('document.getElementById(' + JSON.stringify(id) + ').dataset.status');
        const writtenmessages = () => page.evaluate('Array.from(document.querySelectorAll("#written li")).map((item) => item.textContent + "\\n").join("")');

        // A listing typed in downloads as the files output mode writes.
        const games = fs.readFileSync(path.join(data, 'games.txt'), 'latin1');
        await type(games, 1, false);
        const folder = folderwith('listing.txt', games);
        same(String(native(['-o', '-2', 'listing.txt'], folder).status), await shownstatus('writtenstatus'),
            'the exit status of output mode on a typed listing');
        const names = await page.evaluate('Array.from(document.querySelectorAll("#programs button")).map((b) => b.dataset.name)');
        const written = fs.readdirSync(folder).filter((file) => file !== 'listing.txt').sort();
        same(written.join(' '), names.slice().sort().join(' '), 'the editor offers the programs output mode writes');
        for (const name of names) {
            const file = await download('document.querySelector(' + JSON.stringify('#programs button[data-name="' + name + '"]') + ').click()');
            same(name, file.name, 'the download is named ' + name);
            samebytes(fs.existsSync(path.join(folder, name)) ? fs.readFileSync(path.join(folder, name)) : null, file.bytes,
                name + ' from the editor is the program file output mode writes');
        }
        const containers = [['1', ['-t'], 'morvane.t64'], ['2', ['--disk=morvane.d64'], 'morvane.d64'],
            ['3', ['--disk=morvane.d71'], 'morvane.d71'], ['4', ['--disk=morvane.d81'], 'morvane.d81']];
        for (const [make, flags, name] of containers) {
            const into = folderwith('listing.txt', games);
            const made = native(['-o', '-2', ...flags, 'listing.txt'], into);
            const file = await download('document.querySelector(\'.make[data-make="' + make + '"]\').click()');
            same(made.stderr, await writtenmessages(), 'the messages of output mode making ' + name);
            same(String(made.status), await shownstatus('writtenstatus'), 'the exit status of output mode making ' + name);
            same(name, file.name, 'the new ' + path.extname(name) + ' is named ' + name);
            samebytes(fs.readFileSync(path.join(into, name)), file.bytes, 'the new ' + path.extname(name)
                + ' from the editor is what output mode writes');
        }

        // The listings of the new dialects' fixtures, typed in: as their
        // address lines say, and with the dialect chosen from the menu.
        for (const [file, dialect, flags] of [['basic65.txt', 0, []], ['simons.txt', 0, []], ['basic35.txt', 6, ['--dialect=basic35']],
            ['basic4.txt', 7, ['--dialect=basic4']], ['basic10.txt', 10, ['--dialect=basic10']]]) {
            const text = fs.readFileSync(path.join(data, file), 'latin1');
            await type(text, dialect, false);
            const into = folderwith('listing.txt', text);
            const made = native(['-o', ...flags, 'listing.txt'], into);
            const what = file + (flags.length ? ' (' + flags.join(' ') + ')' : '');
            same(made.stderr, await writtenmessages(), 'output mode messages of the typed ' + what);
            same(String(made.status), await shownstatus('writtenstatus'), 'the exit status of output mode on the typed ' + what);
            const checked = native(['-o', '--check', ...flags, 'listing.txt'], folderwith('listing.txt', text));
            same(String(checked.status), await shownstatus('checkstatus'), 'the exit status of check mode on the typed ' + what);
            const madenames = fs.readdirSync(into).filter((name) => name !== 'listing.txt');
            report(madenames.length === 1, 'output mode writes one program of the typed ' + what, madenames.join(' '));
            for (const name of madenames) {
                const got = await download('document.querySelector(' + JSON.stringify('#programs button[data-name="' + name + '"]') + ').click()');
                samebytes(fs.readFileSync(path.join(into, name)), got.bytes, name + ' from the editor is what output mode writes');
                samebytes(fs.readFileSync(path.join(data, name)), got.bytes, name + ' from the editor is the fixture');
            }
        }

        // A listing opened from a file is written under its own name.
        await page.setfiles('#open', [path.join(work, 'c128.txt')]);
        await page.waitfor('document.getElementById("editor").value === '
            + JSON.stringify(fs.readFileSync(path.join(work, 'c128.txt'), 'latin1')), 'the opened listing');
        await page.evaluate('document.getElementById("dialect").value = "0"; document.getElementById("dialect").dispatchEvent(new Event("change"))');
        const opened = fs.mkdtempSync(path.join(work, 'open-'));
        fs.copyFileSync(path.join(work, 'c128.txt'), path.join(opened, 'c128.txt'));
        const openedrun = native(['-o', 'c128.txt'], opened);
        same(openedrun.stderr, await writtenmessages(), 'output mode messages of an opened listing');
        same(String(openedrun.status), await shownstatus('writtenstatus'), 'the exit status of output mode on an opened listing');
        for (const name of fs.readdirSync(opened).filter((file) => file !== 'c128.txt')) {
            const file = await download('document.querySelector(' + JSON.stringify('#programs button[data-name="' + name + '"]') + ').click()');
            samebytes(fs.readFileSync(path.join(opened, name)), file.bytes, name + ' from an opened listing is what output mode writes');
        }

        // Check mode's findings, shown at their lines as the listing is typed.
        // Its second section takes the name of the first.
        const faulty = 'start tok64 faults.prg\n10 PRINT"{clr}hello"\n20 GOTO 900\n30 X=1\n25 Y=2\n'
            + '40 PRINT"' + 'A'.repeat(90) + '"\nstop tok64\nstart tok64 faults.prg\n10 END\nstop tok64\n';
        for (const [dialect, flags, auto, quiet] of [[1, ['-2'], false, false], [1, ['-2', '--quiet'], false, true],
            [0, ['--auto'], true, false]]) {
            await type(faulty, dialect, auto, quiet);
            const output = native(['-o', ...flags, 'listing.txt'], folderwith('listing.txt', faulty));
            same(output.stderr, await writtenmessages(), 'output mode messages of a typed listing (' + flags.join(' ') + ')');
            same(String(output.status), await shownstatus('writtenstatus'), 'the exit status of output mode on a typed listing ('
                + flags.join(' ') + ')');
            const checkflags = flags.filter((flag) => flag !== '--quiet');
            const checked = native(['-o', '--check', ...checkflags, 'listing.txt'], folderwith('listing.txt', faulty));
            same(String(checked.status), await shownstatus('checkstatus'), 'the exit status of check mode on a typed listing');
            const findings = await page.evaluate('Array.from(document.querySelectorAll("#findings li")).map((item) => item.textContent + "\\n").join("")');
            same(checked.stderr, findings, 'check findings of a typed listing (' + (flags.join(' ')) + ')');
            const lines = [...new Set(checked.stderr.split('\n').filter(Boolean).map((line) => Number(/^listing\.txt:(\d+):/.exec(line)[1])))];
            const marked = await page.evaluate('Array.from(document.querySelectorAll("#gutter .bad")).map((number) => Number(number.textContent))');
            same(lines.join(' '), marked.join(' '), 'the findings are marked at their lines (' + lines.join(' ') + ')');
            const bars = await page.evaluate('Array.from(document.querySelectorAll("#marks div")).map((bar) => Number(bar.dataset.line))');
            same(lines.join(' '), bars.join(' '), 'the lines with findings are shaded');
            report(lines.length > 0, 'the typed listing has findings');
        }
        // Moving to a line says what was found there.
        const here = await page.evaluate('(() => { const item = document.querySelector("#findings li[data-line]"); item.click(); '
            + 'return { line: Number(item.dataset.line), here: document.getElementById("here").textContent, '
            + 'caret: document.getElementById("editor").value.slice(0, document.getElementById("editor").selectionStart).split("\\n").length }; })()');
        report(here.caret === here.line && here.here.includes('listing.txt:' + here.line + ':'),
            'a finding clicked puts the caret on its line and says it', JSON.stringify(here));

        // Files dropped on the page are listed as those chosen are.
        {
            const before = await page.evaluate('Number(document.documentElement.dataset.listed || 0)');
            const dropped = [path.join(work, 'games.t64')];
            const box = await page.evaluate('(() => { const zone = document.getElementById("drop"); zone.scrollIntoView(); '
                + 'const r = zone.getBoundingClientRect(); '
                + 'return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()');
            const drag = { items: [], files: dropped, dragOperationsMask: 1 };
            for (const type of ['dragEnter', 'dragOver', 'drop'])
                await page.send('Input.dispatchDragEvent', { type, x: box.x, y: box.y, data: drag });
            await page.waitfor('Number(document.documentElement.dataset.listed || 0) > ' + before, 'the dropped file');
            same(expectedlisting(dropped, []).stdout, await page.evaluate('document.getElementById("listing").textContent'),
                'listing of a dropped archive');
        }
        // What was listed goes into the editor as it is.
        await page.evaluate('document.getElementById("editlisting").click()');
        await page.waitfor('document.getElementById("editor").dataset.pending === "no"', 'the listing in the editor');
        same(await page.evaluate('document.getElementById("listing").textContent'),
            await page.evaluate('document.getElementById("editor").value'), 'the listing, edited, is the listing shown');

        // Every control is reached with the Tab key, in the order of the page.
        const reached = [];
        for (let i = 0; i < 40; ++i) {
            await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
            await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
            const id = await page.evaluate('document.activeElement.id || document.activeElement.textContent');
            if (reached.includes(id)) break;
            reached.push(id);
        }
        const controls = ['files', 'readas', 'readdialect', 'all', 'strict', 'exact', 'quiet', 'listing', 'savelisting', 'editlisting', 'open', 'name',
            'dialect', 'auto', 'writequiet', 'editor', 'All as .t64', 'New .d64', 'New .d71', 'New .d81', 'savetext'];
        // Wherever the round began, it goes through them all in turn.
        const round = reached.filter((id) => controls.includes(id));
        const first = round.indexOf(controls[0]);
        same(controls.join(' '), round.slice(first).concat(round.slice(0, first)).join(' '), 'the keyboard reaches every control in order');

        // The pictures: a listing and a checked listing, light, dark and on a
        // phone's screen.
        await listinpage([path.join(work, 'games.t64')], []);
        await page.evaluate('window.scrollTo(0, 0)');
        // The first at the size of a laptop's window, for the README; the
        // others whole, to look the page over.
        const pictures = [['screenshot.png', 'light', 1280, 800, false, false], ['screenshot-full.png', 'light', 1280, 960, false, true],
            ['screenshot-dark.png', 'dark', 1280, 960, false, true], ['screenshot-phone.png', 'light', 390, 844, true, true]];
        for (const [name, scheme, width, height, mobile, whole] of pictures) {
            await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
            await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
            await page.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
            const tall = whole ? await page.evaluate('document.documentElement.scrollHeight') : height;
            const { data: png } = await page.send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: whole,
                clip: { x: 0, y: 0, width, height: tall, scale: 1 } });
            fs.writeFileSync(path.join(pagedir, name), Buffer.from(png, 'base64'));
            console.log('# ' + path.join(pagedir, name));
        }
        const overflow = await page.evaluate('document.documentElement.scrollWidth - document.documentElement.clientWidth');
        report(overflow <= 0, 'nothing runs off the side of a phone\'s screen', 'wider by ' + overflow + ' px');

        const foreign = requests.filter((url) => !/^(file|data|blob):/.test(url));
        report(foreign.length === 0, 'no network request (' + requests.length + ' requests, all of files of the page)', foreign.join('\n'));

        // The same page from a static host: a server that hands out the
        // files of the page's folder as they are, and nothing else.
        const served = [];
        const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };
        const server = http.createServer((request, response) => {
            const name = new URL(request.url, 'http://host').pathname.slice(1) || 'index.html';
            served.push(name);
            const file = path.join(pagedir, path.basename(name));
            if (name.includes('/') || !types[path.extname(file)] || !fs.existsSync(file)) {
                response.writeHead(404);
                response.end();
                return;
            }
            response.writeHead(200, { 'Content-Type': types[path.extname(file)] });
            response.end(fs.readFileSync(file));
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        const origin = 'http://127.0.0.1:' + server.address().port + '/';
        requests.length = 0;
        try {
            await page.navigate(origin);
            await page.waitfor('document.documentElement.dataset.ready === "yes"', 'the page to start from the host');
            const hosted = await listinpage([path.join(work, 'games.t64')], []);
            same(expectedlisting([path.join(work, 'games.t64')], []).stdout, hosted.listing, 'listing of an archive on the page from a static host');
        } finally {
            server.close();
        }
        same('app.js index.html morvane.js style.css', served.slice().sort().join(' '), 'from a static host the page asks for its four files alone');
        const elsewhere = requests.filter((url) => !url.startsWith(origin) && !/^(data|blob):/.test(url));
        report(elsewhere.length === 0, 'no request but to the host of the page', elsewhere.join('\n'));
        report(troubles.length === 0, 'no script error or warning in the page', troubles.join('\n'));
    } finally {
        await browser.close();
    }
}

main().then(() => {
    fs.rmSync(work, { recursive: true, force: true });
    console.log(failures ? '# ' + failures + ' of ' + count + ' failed' : '# all ' + count + ' passed');
    process.exit(failures ? 1 : 0);
}, (error) => {
    console.log('not ok - ' + error.message);
    console.log('# work files kept in ' + work);
    process.exit(1);
});
