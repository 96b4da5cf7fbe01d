// The sandbox's HTML5 slides page. The program drives it through window.ozt_bridge.sendMessage
// and learns its state from requests to "ozt_bridge://" addresses (a synchronous request each,
// so they reach the program in the order sent and the page itself never navigates); its
// buttons send commands to the program through the web channel's "context" object.
// window.__h5 exposes the state and every call for tests.
(function () {
    'use strict';
    var params = new URLSearchParams(location.search);
    var total = parseInt(params.get('pages') || '5', 10);
    if (!(total > 0)) total = 5;
    var current = 1;
    var created = 0;
    var context = null;
    var calls = [];
    var colours = ['#FDE9C9', '#D9F0E3', '#DCE7FB', '#F6DDE8', '#E9E2F8', '#FFF3B8'];

    function slideId() { return 'slide-' + current; }

    function report(type) {
        var request = new XMLHttpRequest();
        try {
            request.open('GET', 'ozt_bridge://' + type + '?totalPage=' + total + '&activePage=' + current
                + '&slideId=' + encodeURIComponent(slideId()), false);
            request.send();
        } catch (e) {
            // The program blocks the request once it has read it.
        }
    }

    function draw() {
        var page = document.getElementById('page');
        page.style.background = colours[(current - 1) % colours.length];
        document.getElementById('title').textContent = '第 ' + current + ' 页';
        document.getElementById('count').textContent = current + ' / ' + total;
    }

    function moveTo(page) {
        page = Math.max(1, Math.min(total, page));
        if (page === current) return;
        current = page;
        draw();
        report('SEND_PLAYER_PAGE');
    }

    window.ozt_bridge = {
        sendMessage: function (kind, action, page) {
            calls.push([kind, action === undefined ? null : action, page === undefined ? null : page]);
            if (kind === 'HANDLE_CHANGE_PAGE') {
                if (action === 'nextstep') moveTo(current + 1);
                else if (action === 'prestep') moveTo(current - 1);
                else if (action === 'goto') moveTo(parseInt(page, 10));
            } else if (kind === 'HANDLE_NEW_SLIDE' || kind === 'HANDLE_COPY_SLIDE') {
                total += 1;
                created += 1;
                draw();
                report('SEND_PLAYER_PAGE');
            }
        }
    };

    function send(command) {
        if (context) context.onMsg('ozt_cw_cmd://' + JSON.stringify(command));
    }

    window.__h5 = {
        state: function () { return [total, current]; },
        calls: function () { return calls; },
        clearCalls: function () { calls = []; },
        hasContext: function () { return context !== null; },
        send: send,
        sendJson: function (command) { if (context) context.onMsg(command); },
        next: function () { moveTo(current + 1); },
        prev: function () { moveTo(current - 1); },
        report: report
    };

    document.addEventListener('DOMContentLoaded', function () {
        document.getElementById('next').onclick = function () { moveTo(current + 1); };
        document.getElementById('prev').onclick = function () { moveTo(current - 1); };
        document.getElementById('jump').onclick = function () {
            send({command: 'jump', total: total, current: current - 1});
        };
        document.getElementById('endjump').onclick = function () { send({command: 'endjump'}); };
        document.getElementById('close').onclick = function () { send({command: 'close'}); };
        draw();
        if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined' && qt.webChannelTransport) {
            new QWebChannel(qt.webChannelTransport, function (channel) { context = channel.objects.context; });
        }
        report('SEND_PLAYER_INIT');
    });
})();
