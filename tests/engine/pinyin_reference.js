// The pinyin package's own readings, the reference of the converted dictionary.
// Usage: node pinyin_reference.js PINYIN_JS INPUT OUTPUT
// INPUT is JSON {"chars": [...], "words": [...]}; OUTPUT gets {"chars": {char: [every reading]}, "words": {word:
// [reading per syllable]}} in tone-mark style. A character the package does not know comes back as itself.
// The package's file is run only when its sha256 is the one pinned in scripts/model-weights.lock.
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const DIGEST = "aa38d4e0de1a327fda4d85b8d59a28452c20b906c55e20432ff1de5cc58abb4e";
const [source, input, output] = process.argv.slice(2);
const digest = crypto.createHash("sha256").update(fs.readFileSync(source)).digest("hex");
if (digest !== DIGEST) {
    console.error(`${source}: sha256 ${digest}, expected ${DIGEST}`);
    process.exit(1);
}
const { Pinyin } = require(source);
const pinyin = new Pinyin();
const wanted = JSON.parse(fs.readFileSync(input, "utf8"));
const out = { chars: {}, words: {} };
for (const c of wanted.chars)
    out.chars[c] = pinyin.single_pinyin(c, { style: pinyin.STYLE_TONE, heteronym: true });
for (const w of wanted.words)
    out.words[w] = pinyin.phrases_pinyin(w, { style: pinyin.STYLE_TONE, heteronym: false }).map((s) => s[0]);
fs.writeFileSync(output, JSON.stringify(out));
