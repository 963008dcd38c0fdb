// The files that must write the version out carry the CMake project's version, which ctest
// passes in NORVEX_VERSION (the program itself takes it from the generated base/version.hpp).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const VERSION = process.env.NORVEX_VERSION;
const read = (path) => readFileSync(new URL(`../${path}`, import.meta.url), 'utf8');

test('the project version is given', () => {
  assert.match(VERSION ?? '', /^\d+\.\d+\.\d+$/, 'run through ctest, which sets NORVEX_VERSION');
});

test('package.json and its lock file', () => {
  assert.equal(JSON.parse(read('package.json')).version, VERSION);
  const lock = JSON.parse(read('package-lock.json'));
  assert.equal(lock.version, VERSION);
  assert.equal(lock.packages[''].version, VERSION);
});

test('the AppStream data names it as the newest release', () => {
  // AppStream lists releases newest first.
  const newest = read('packaging/com.quendry.norvex.metainfo.xml').match(/<release\b[^>]*\bversion="([^"]*)"/);
  assert.equal(newest?.[1], VERSION);
});

test('the README examples: the package name and the get_app_info reply', () => {
  const readme = read('README.md');
  const packages = [...readme.matchAll(/norvex_([^_\s]+)_amd64\.deb/g)].map((m) => m[1]);
  const replies = [...readme.matchAll(/"version": "([^"]*)"/g)].map((m) => m[1]);
  assert.ok(packages.length > 0 && replies.length > 0, 'the README examples were not found');
  assert.deepEqual([...new Set([...packages, ...replies])], [VERSION]);
});
