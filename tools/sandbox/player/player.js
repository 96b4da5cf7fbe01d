// The presentation player: shows the slides of manifest.json and speaks to the program through
// the "context" object of the web channel. Moves of the user (Next, Prev, own clicks) are
// reported with report_progress true, the program's GotoStep with false; the program's
// RunTrigger, activeClick and SetMediaState never report back, or a replay would go round the
// class again.
(function () {
    'use strict';

    var deck = null;
    var context = null;
    var slide = 1;
    var step = 0;
    var replaying = 0;       // > 0 while the program replays a click or a media state
    var fired = [];          // HTML triggers clicked on this page, for tests
    var mediaLog = [];       // the media states the program set, oldest first
    var ranTriggers = [];

    function send(message) {
        if (context)
            context.onMsg(JSON.stringify(message));
    }

    function stepsOf(n) {
        var s = deck && deck.slides[n - 1];
        return s && s.steps > 0 ? s.steps | 0 : 0;
    }

    function report(fromUser) {
        send({ type: 14, slide: slide, step: step, report_progress: !!fromUser });
    }

    function reveal(after) {
        send({ type: 8 });
        setTimeout(function () { send({ type: 9 }); after(); }, 60);
    }

    function element(tag, cls, text) {
        var e = document.createElement(tag);
        if (cls) e.className = cls;
        if (text !== undefined) e.textContent = text;
        return e;
    }

    function render() {
        var s = deck.slides[slide - 1] || {};
        document.getElementById('slide').src = s.image || '';
        var steps = document.getElementById('steps');
        steps.innerHTML = '';
        for (var i = 1; i <= stepsOf(slide); ++i) {
            var line = element('div', 'step' + (i <= step ? ' shown' : ''), 'Step ' + i);
            line.id = 'step-' + i;
            steps.appendChild(line);
        }
        var triggers = document.getElementById('triggers');
        triggers.innerHTML = '';
        (s.triggers || []).forEach(function (id) {
            var t = element('div', 'trigger', 'Trigger ' + id);
            t.id = 'trigger-' + id;
            t.addEventListener('click', function (ev) {
                ev.stopPropagation();
                runTrigger(id);
                if (!replaying)
                    send({ type: 13, id: id });
            });
            triggers.appendChild(t);
        });
        var media = document.getElementById('media');
        media.innerHTML = '';
        (s.media || []).forEach(function (m) {
            var a = document.createElement('audio');
            a.id = m.id;
            a.src = m.src;
            a.controls = true;
            a.preload = 'auto';
            ['play', 'pause'].forEach(function (kind) {
                a.addEventListener(kind, function () {
                    if (!replaying)
                        send({ type: 12, id: m.id, is_play: kind === 'play', pos: a.currentTime });
                });
            });
            a.addEventListener('click', function (ev) { ev.stopPropagation(); });
            media.appendChild(a);
        });
        var html = document.getElementById('html');
        html.innerHTML = '';
        (s.html || []).forEach(function (h) {
            var b = element('div', 'h5', h.label || h.id);
            b.id = h.id;
            b.addEventListener('click', function (ev) {
                ev.stopPropagation();
                b.classList.add('fired');
                fired.push(h.id);
                if (!replaying)
                    send({ type: 15, xpath: '//*[@id="' + h.id + '"]' });
            });
            html.appendChild(b);
        });
    }

    function runTrigger(id) {
        ranTriggers.push(id);
        var t = document.getElementById('trigger-' + id);
        if (t)
            t.classList.add('fired');
    }

    function moveTo(newSlide, newStep) {
        var total = deck.slides.length;
        newSlide = Math.max(1, Math.min(total, newSlide | 0));
        newStep = Math.max(0, Math.min(stepsOf(newSlide), newStep | 0));
        var changed = newSlide !== slide;
        slide = newSlide;
        step = newStep;
        if (changed)
            send({ type: 4, slide: slide });
        render();
    }

    function next() {
        if (step < stepsOf(slide)) {
            reveal(function () {
                moveTo(slide, step + 1);
                send({ type: 5, step: step });
                report(true);
            });
            return;
        }
        if (slide < deck.slides.length)
            moveTo(slide + 1, 0);
        report(true); // at the end too, so the program's move is answered
    }

    function prev() {
        if (step > 0) {
            moveTo(slide, step - 1);
            send({ type: 6, step: step });
        } else if (slide > 1) {
            moveTo(slide - 1, stepsOf(slide - 1));
        }
        report(true);
    }

    window.Presentation = {
        Next: next,
        Prev: prev,
        ClickCount: function (n) { return stepsOf(n); },
        RunTrigger: function (id) { replaying++; try { runTrigger(id); } finally { replaying--; } }
    };

    window.GotoStep = function (toStep, toSlide) {
        moveTo(toSlide, toStep);
        report(false);
    };

    window.activeClick = function (xpath) {
        var found = document.evaluate(String(xpath), document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null);
        var node = found.singleNodeValue;
        if (!node)
            return false;
        replaying++;
        try { node.click(); } finally { replaying--; }
        return true;
    };

    window.SetMediaState = function (id, play, pos) {
        mediaLog.push({ id: String(id), play: play ? 1 : 0, pos: Number(pos) });
        var a = document.getElementById(String(id));
        if (!a || a.tagName !== 'AUDIO')
            return;
        replaying++;
        try {
            a.currentTime = Number(pos) || 0;
            var done = play ? a.play() : (a.pause(), null);
            if (done && done.catch)
                done.catch(function () {});
        } finally {
            // the media events come later than this call
            setTimeout(function () { replaying--; }, 200);
        }
    };

    // What tests read back.
    window.__player = {
        position: function () { return [slide, step]; },
        fired: function () { return fired.slice(); },
        media: function () { return mediaLog.slice(); },
        triggers: function () { return ranTriggers.slice(); }
    };

    function eventTriggers() {
        return deck.slides.some(function (s) {
            return (s.triggers && s.triggers.length) || (s.html && s.html.length);
        });
    }

    function start() {
        send({ type: 2 });
        var request = new XMLHttpRequest();
        request.open('GET', 'manifest.json');
        request.onload = function () {
            try {
                deck = JSON.parse(request.responseText);
            } catch (e) {
                deck = null;
            }
            if (!deck || !deck.slides || !deck.slides.length) {
                console.error('manifest.json unreadable');
                return;
            }
            send({ type: 1, total_slides: deck.slides.length, total_time: 0, width: deck.width | 0,
                   height: deck.height | 0, event_trigger: eventTriggers(), version: deck.version | 0 });
            moveTo(1, 0);
            report(false);
            send({ type: 3 });
        };
        request.onerror = function () { console.error('manifest.json not found'); };
        request.send();
    }

    document.addEventListener('click', function () { if (deck) next(); });
    document.addEventListener('keyup', function (ev) {
        if (!deck) return;
        if (ev.key === 'ArrowRight' || ev.key === 'ArrowDown' || ev.key === 'Enter') next();
        else if (ev.key === 'ArrowLeft' || ev.key === 'ArrowUp') prev();
    });
    document.addEventListener('contextmenu', function (ev) { ev.preventDefault(); if (deck) prev(); });

    if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            context = channel.objects.context;
            start();
        });
    } else {
        start();
    }
})();
