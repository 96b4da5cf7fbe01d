// The sandbox's extension-resource pages: each link hands its choice {"url", "courseName"} to
// the program as a JSON text through the web channel's "context" object. A link's address is
// relative to the page; window.__ext exposes the choice for tests.
(function () {
    'use strict';
    var context = null;
    function choose(link) {
        var url = new URL(link.getAttribute('data-page'), location.href).toString();
        var message = JSON.stringify({url: url, courseName: link.getAttribute('data-name')});
        if (context) context.onMsg(message);
    }
    window.__ext = {
        ready: function () { return context !== null; },
        choose: function (index) { choose(document.querySelectorAll('a.course')[index]); },
        sendRaw: function (text) { if (context) context.onMsg(text); }
    };
    document.addEventListener('DOMContentLoaded', function () {
        var links = document.querySelectorAll('a.course');
        for (var i = 0; i < links.length; ++i)
            links[i].onclick = function (event) { event.preventDefault(); choose(this); };
        if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined' && qt.webChannelTransport) {
            new QWebChannel(qt.webChannelTransport, function (channel) { context = channel.objects.context; });
        }
    });
})();
