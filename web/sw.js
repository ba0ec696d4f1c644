// The page offline: a service worker that keeps the site's files in a cache of this version of
// the site, and answers the page from it, so that a second visit, a reload, a run and the tune
// need no network. The version is a hash of the site's files, filled in when the site is made
// (web/make-site.mjs, `advert --web`): a new build is a new worker with a new cache, which it
// fills before it takes over, and the caches of earlier versions go when it does. A file it
// does not keep from the start (a download, an icon) is kept once it has been fetched.
'use strict';

const kVersion = '@VERSION@';
// What a visit and a run fetch, and the page's manifest and icon; the page as it is visited,
// at the site's address.
const kFiles = ['./', 'style.css', 'page.js', 'run-worker.js', 'audio-worklet.js',
                'bbsads.js', 'bbsads.wasm', 'advert.dat', 'tune.rad', 'manifest.webmanifest',
                'icon-32.png'];
// One cache for each version of the site at this address (a host may serve several sites).
const kPrefix = `bbsads ${self.registration.scope} `;
const kCache = kPrefix + kVersion;

self.addEventListener('install', (e) => {
  // Each file as the server has it now (a server that can say so answers "not modified").
  e.waitUntil(caches.open(kCache).then((cache) => cache.addAll(
      kFiles.map((name) => new Request(name, { cache: 'no-cache' })))));
});

self.addEventListener('activate', (e) => {
  e.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// A page that has not started anything lets a new version take over at once (and reloads).
self.addEventListener('message', (e) => {
  if (e.data === 'take-over') self.skipWaiting();
});

self.addEventListener('fetch', (e) => {
  const request = e.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  e.respondWith((async () => {
    const cache = await caches.open(kCache);
    // The page itself, whatever its query (?embed=loader) and by either of its names.
    const scope = new URL(self.registration.scope).pathname;
    const page = request.mode === 'navigate' &&
                 (url.pathname === scope || url.pathname === `${scope}index.html`);
    const kept = await cache.match(page ? './' : request, { ignoreSearch: page });
    if (kept) return kept;
    const response = await fetch(request);
    if (response.status === 200 && response.type === 'basic') {
      cache.put(request, response.clone()).catch(() => {});
    }
    return response;
  })());
});
