// The page: puts each chosen file or the edited listing into the module's
// memory, runs one mode of the program over it (bindings.h) and shows what
// that run gives. Nothing here converts anything itself.
'use strict';
(function () {
    // The constants of bindings.h.
    const kinds = { prg: 0, t64: 1, d64: 2, d71: 2, d81: 2 };
    const messageclass = ['progress', 'notice', 'error', 'finding', 'fatal'];
    const weball = 1, webstrict = 2, webexact = 4, webauto = 8, webquiet = 16;
    const webprograms = 0;

    const $ = (id) => document.getElementById(id);
    const status = $('status');
    const editor = $('editor');

    let core = null;
    try {
        core = morvanemodule();
    } catch (e) {
        core = null;
    }
    if (!core || !core._weblistin) {
        status.textContent = 'The converter could not start: morvane.js is missing or this browser runs no WebAssembly.';
        status.className = 'bad';
        return;
    }
    $('version').textContent = cstring(core._webversion(), false);

    // A listing is bytes: each byte one character, so that what is shown
    // and saved is what the program writes. Typed characters beyond that
    // range go in as UTF-8, as an editor would save them.
    function textof(bytes) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        return text;
    }
    function bytesof(text) {
        if (!/[^\x00-\xff]/.test(text)) {
            const bytes = new Uint8Array(text.length);
            for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
            return bytes;
        }
        const parts = [];
        for (const piece of text.split(/([^\x00-\xff]+)/))
            parts.push(/^[\x00-\xff]*$/.test(piece) ? bytesof(piece) : new TextEncoder().encode(piece));
        const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
        let at = 0;
        for (const part of parts) {
            bytes.set(part, at);
            at += part.length;
        }
        return bytes;
    }
    // Messages carry file names, which are UTF-8 as the system gives them.
    function cstring(pointer, utf8) {
        const heap = core.HEAPU8;
        let end = pointer;
        while (heap[end]) ++end;
        const bytes = heap.subarray(pointer, end);
        return utf8 ? new TextDecoder().decode(bytes) : textof(bytes);
    }

    // One run: the input copied in, the call made with the name on the
    // module's stack, the results copied out before the next run.
    function run(bytes, name, call) {
        const room = core._webinput(bytes.length);
        if (!room) return null;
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
        const result = { code: code, text: '', messages: [], files: [] };
        const text = core._webtext();
        result.text = textof(heap.subarray(text, text + core._webtextsize()));
        for (let i = 0, n = core._webmessagecount(); i < n; ++i)
            result.messages.push({
                kind: messageclass[core._webmessagekind(i)] || 'notice',
                line: core._webmessageline(i),
                text: cstring(core._webmessagetext(i), true),
            });
        for (let i = 0, n = core._webfilecount(); i < n; ++i) {
            const at = core._webfilebytes(i);
            result.files.push({
                name: cstring(core._webfilename(i), true),
                bytes: core.HEAPU8.slice(at, at + core._webfilesize(i)),
            });
        }
        return result;
    }
    const nomemory = { code: 1, text: '', messages: [{ kind: 'page', line: 0, text: 'Not enough memory for this file\n' }], files: [] };

    function save(name, bytes, type) {
        const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    function showmessages(list, messages) {
        const fragment = document.createDocumentFragment();
        for (const message of messages) {
            const item = document.createElement('li');
            item.className = message.kind;
            item.textContent = message.text.replace(/\n$/, '');
            if (message.line) item.dataset.line = message.line;
            fragment.appendChild(item);
        }
        list.replaceChildren(fragment);
    }

    // ---- Reading ----------------------------------------------------

    const listing = $('listing');
    const messages = $('messages');
    let chosen = [];  // {name, bytes}, in the order they were given
    let listed = '';

    function optionsofreading() {
        return ($('all').checked ? weball : 0) | ($('strict').checked ? webstrict : 0) | ($('exact').checked ? webexact : 0)
            | ($('quiet').checked ? webquiet : 0);
    }

    // The exit status the program gives for what a run gave, in words.
    function plural(count, word) {
        return count + ' ' + word + (count === 1 ? '' : 's');
    }
    function showstatus(element, code, good, bad) {
        element.className = 'exitstatus' + (code ? ' bad' : '');
        element.textContent = (code ? bad : good) + ' (exit status ' + code + ')';
        element.dataset.status = String(code);
    }

    // Section lines dimmed, brace escapes marked; the text itself stays as
    // the program wrote it, character for character. The listing goes in
    // blocks of lines that the browser lays out only when they come into
    // view, so that a long one shows as fast as a short one.
    const marked = /^(?:start |stop |\(morvane )[^\n]*|\{[^}\n]*\}/gm;
    const blocklines = 64;
    function showblock(text, fragment) {
        const block = document.createElement('div');
        block.className = 'block';
        let at = 0;
        let lines = 0;
        for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) ++lines;
        block.style.containIntrinsicSize = 'auto calc(' + lines + ' * var(--rows))';
        marked.lastIndex = 0;
        for (let match; (match = marked.exec(text));) {
            if (match.index > at) block.appendChild(document.createTextNode(text.slice(at, match.index)));
            const span = document.createElement('span');
            span.className = match[0].charAt(0) === '{' ? 'e' : 'm';
            span.textContent = match[0];
            block.appendChild(span);
            at = match.index + match[0].length;
        }
        if (at < text.length) block.appendChild(document.createTextNode(text.slice(at)));
        fragment.appendChild(block);
    }
    function showlisting(text) {
        const fragment = document.createDocumentFragment();
        for (let from = 0; from < text.length;) {
            let to = from;
            for (let n = 0; n < blocklines && to >= 0; ++n) to = text.indexOf('\n', to) + 1 || -1;
            if (to < 0) to = text.length;
            showblock(text.slice(from, to), fragment);
            from = to;
        }
        listing.replaceChildren(fragment);
    }

    function listall() {
        const started = performance.now();
        const options = optionsofreading();
        const dialect = Number($('readdialect').value);
        const readas = $('readas').value;
        let text = '';
        const said = [];
        const statuses = [];
        for (const file of chosen) {
            const extension = (/\.([^.]+)$/.exec(file.name) || ['', ''])[1].toLowerCase();
            let kind = readas === '' ? kinds[extension] : Number(readas);
            if (kind === undefined) {
                said.push({ kind: 'page', line: 0, text: file.name + ': not a .prg, .t64, .d64, .d71 or .d81 file; read as a program file\n' });
                kind = kinds.prg;
            }
            const result = run(file.bytes, file.name, (name, size) => core._weblistin(name, kind, size, options, dialect)) || nomemory;
            text += result.text;
            said.push(...result.messages);
            // Each file is listed as the program lists it alone: a file
            // that gives no program gives exit status 1.
            if (result.code) said.push({ kind: 'page status', line: 0, text: file.name + ': no program listed (exit status 1)\n' });
            statuses.push(result.code);
        }
        const failed = statuses.filter((code) => code !== 0).length;
        const converted = performance.now();
        listed = text;
        showlisting(text);
        showmessages(messages, said);
        // The time counts the layout of the listing too, which reading its
        // height makes happen now.
        const height = listing.scrollHeight;
        const shown = performance.now();
        $('savelisting').disabled = $('editlisting').disabled = text.length === 0;
        const count = (text.match(/^stop /gm) || []).length;
        status.className = failed ? 'bad' : '';
        status.textContent = plural(count, 'program') + ' listed from ' + plural(chosen.length, 'file') + ' in '
            + (shown - started).toFixed(1) + ' ms' + (failed ? '; ' + plural(failed, 'file') + ' gave no program '
            + '(exit status 1), see the messages' : ' (exit status 0)');
        status.dataset.statuses = statuses.join(' ');
        status.dataset.ms = (shown - started).toFixed(2);
        status.dataset.convertms = (converted - started).toFixed(2);
        status.dataset.height = height;
        document.documentElement.dataset.listed = String(Number(document.documentElement.dataset.listed || 0) + 1);
    }

    async function choose(files) {
        const listings = files.filter((file) => /\.txt$/i.test(file.name));
        const others = files.filter((file) => !/\.txt$/i.test(file.name));
        if (listings.length) await openlisting(listings[0]);
        if (!others.length) return;
        try {
            chosen = await Promise.all(others.map(async (file) => ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) })));
        } catch (e) {
            status.className = 'bad';
            status.textContent = 'The browser could not read the files: ' + e.message;
            return;
        }
        listall();
    }

    const picker = $('files');
    picker.addEventListener('change', () => {
        choose(Array.from(picker.files));
        picker.value = '';
    });
    for (const id of ['readas', 'readdialect', 'all', 'strict', 'exact', 'quiet'])
        $(id).addEventListener('change', () => {
            if (chosen.length) listall();
        });
    $('savelisting').addEventListener('click', () => save('listing.txt', bytesof(listed), 'text/plain'));
    $('editlisting').addEventListener('click', () => {
        edit(listed, 'listing.txt');
        editor.focus();
        editor.setSelectionRange(0, 0);
        editor.scrollTop = 0;
        $('write').scrollIntoView({ behavior: 'smooth', block: 'start' });
    });

    // Files dropped anywhere are taken, not opened by the browser in place
    // of the page: listings go to the editor, the rest is listed.
    const drop = $('drop');
    let depth = 0;
    window.addEventListener('dragenter', (event) => {
        event.preventDefault();
        if (++depth === 1) drop.classList.add('over');
    });
    window.addEventListener('dragleave', () => {
        if (--depth === 0) drop.classList.remove('over');
    });
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => {
        event.preventDefault();
        depth = 0;
        drop.classList.remove('over');
        if (event.dataTransfer && event.dataTransfer.files.length) choose(Array.from(event.dataTransfer.files));
    });

    // ---- Writing ----------------------------------------------------

    const gutter = $('gutter');
    const marks = $('marks');
    const findingslist = $('findings');
    const programslist = $('programs');
    const nameinput = $('name');
    let findings = [];  // check mode's messages
    let programs = [];  // {name, bytes}
    let lines = 0;
    let timer = 0;

    function optionsofwriting() {
        return { dialect: Number($('dialect').value), options: ($('auto').checked ? webauto : 0) | ($('writequiet').checked ? webquiet : 0) };
    }

    function numberlines() {
        const count = editor.value.split('\n').length;
        if (count === lines) return;
        const fragment = document.createDocumentFragment();
        for (let i = lines; i < count; ++i) {
            const number = document.createElement('div');
            number.textContent = i + 1;
            fragment.appendChild(number);
        }
        while (gutter.childElementCount > count) gutter.lastChild.remove();
        gutter.appendChild(fragment);
        lines = count;
    }

    function showfindings() {
        for (const number of gutter.querySelectorAll('.bad')) {
            number.classList.remove('bad');
            number.removeAttribute('title');
        }
        const fragment = document.createDocumentFragment();
        const seen = new Map();
        for (const finding of findings) {
            if (!finding.line) continue;
            const said = finding.text.replace(/^[^\n]*?:\d+: /, '').replace(/\n$/, '');
            seen.set(finding.line, seen.has(finding.line) ? seen.get(finding.line) + '\n' + said : said);
        }
        for (const [line, said] of seen) {
            const number = gutter.children[line - 1];
            if (number) {
                number.classList.add('bad');
                number.title = said;
            }
            const bar = document.createElement('div');
            bar.style.top = 'calc(' + (line - 1) + ' * var(--rows))';
            bar.dataset.line = line;
            fragment.appendChild(bar);
        }
        marks.replaceChildren(fragment);
        showmessages(findingslist, findings);
        sayhere();
    }

    function showwritten(result) {
        showmessages($('written'), result.messages);
        showstatus($('writtenstatus'), result.code, 'Every section written whole', 'Not every section was written whole, see the messages');
    }

    function showprograms(written) {
        const fragment = document.createDocumentFragment();
        for (const program of programs) {
            const item = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = program.name;
            button.dataset.name = program.name;
            button.title = 'Download ' + program.name;
            button.addEventListener('click', () => save(program.name, program.bytes));
            const size = document.createElement('span');
            size.className = 'size';
            size.textContent = program.bytes.length + (program.bytes.length === 1 ? ' byte' : ' bytes');
            item.append(button, size);
            fragment.appendChild(item);
        }
        programslist.replaceChildren(fragment);
        showwritten(written);
        for (const button of document.querySelectorAll('.make')) button.disabled = programs.length === 0;
        $('savetext').disabled = editor.value.length === 0;
    }

    function checknow() {
        clearTimeout(timer);
        timer = 0;
        numberlines();
        const bytes = bytesof(editor.value);
        const { dialect, options } = optionsofwriting();
        const checked = run(bytes, listingname(), (name, size) => core._webcheck(name, size, dialect, options)) || nomemory;
        findings = checked.messages;
        showfindings();
        showstatus($('checkstatus'), checked.code, 'Nothing found', plural(findings.length, 'finding'));
        const written = run(bytes, listingname(), (name, size) => core._webwrite(name, size, dialect, options, webprograms)) || nomemory;
        programs = written.files;
        showprograms(written);
        editor.dataset.pending = 'no';
    }

    function schedule() {
        editor.dataset.pending = 'yes';
        numberlines();
        clearTimeout(timer);
        timer = setTimeout(checknow, 150);
    }

    function listingname() {
        return nameinput.value.trim() || 'listing.txt';
    }
    function edit(text, name) {
        editor.value = text;
        nameinput.value = name;
        checknow();
    }

    async function openlisting(file) {
        try {
            edit(textof(new Uint8Array(await file.arrayBuffer())), file.name);
        } catch (e) {
            status.className = 'bad';
            status.textContent = 'The browser could not read ' + file.name + ': ' + e.message;
        }
    }

    // The line the caret is on, and what check mode says about it.
    function caretline() {
        return editor.value.slice(0, editor.selectionStart).split('\n').length;
    }
    function sayhere() {
        const line = caretline();
        const here = findings.filter((finding) => finding.line === line).map((finding) => finding.text.replace(/\n$/, ''));
        $('here').textContent = here.join('\n');
    }
    function goto(line) {
        const starts = editor.value.split('\n');
        let from = 0;
        for (let i = 0; i < line - 1 && i < starts.length; ++i) from += starts[i].length + 1;
        const to = from + (starts[line - 1] || '').length;
        editor.focus();
        editor.setSelectionRange(from, to);
        const row = parseFloat(getComputedStyle(gutter.firstChild || editor).height) || 20;
        editor.scrollTop = Math.max(0, (line - 1) * row - editor.clientHeight / 3);
        sayhere();
    }

    editor.addEventListener('input', schedule);
    editor.addEventListener('scroll', () => {
        const shift = 'translateY(' + -editor.scrollTop + 'px)';
        gutter.style.transform = shift;
        marks.style.transform = shift;
    });
    for (const name of ['keyup', 'click', 'focus']) editor.addEventListener(name, sayhere);
    findingslist.addEventListener('click', (event) => {
        const item = event.target.closest('li[data-line]');
        if (item) goto(Number(item.dataset.line));
    });
    $('dialect').addEventListener('change', checknow);
    $('auto').addEventListener('change', checknow);
    $('writequiet').addEventListener('change', checknow);
    nameinput.addEventListener('input', schedule);
    const opener = $('open');
    opener.addEventListener('change', () => {
        if (opener.files.length) openlisting(opener.files[0]);
        opener.value = '';
    });
    $('savetext').addEventListener('click', () => save(listingname(), bytesof(editor.value), 'text/plain'));
    for (const button of document.querySelectorAll('.make'))
        button.addEventListener('click', () => {
            if (timer) checknow();
            const { dialect, options } = optionsofwriting();
            const result = run(bytesof(editor.value), listingname(),
                (name, size) => core._webwrite(name, size, dialect, options, Number(button.dataset.make))) || nomemory;
            showwritten(result);
            for (const file of result.files) save(file.name, file.bytes);
        });

    numberlines();
    status.textContent = 'Ready.';
    document.documentElement.dataset.ready = 'yes';
})();
