// Makes a DOS program the page offers while the page is built (run by node from
// host/web/CMakeLists.txt), as `advert --dos` makes it: the program's image, then its content
// block, which must fit the room the image's tail states ("ADVR" and a 16-bit count).
//
//   node make-com.mjs OUT IMAGE BLOCK
import fs from 'node:fs';
import path from 'node:path';

const [out, imageFile, blockFile] = process.argv.slice(2);
if (!out || !imageFile || !blockFile) {
  console.error('usage: make-com.mjs OUT IMAGE BLOCK');
  process.exit(2);
}
const image = fs.readFileSync(imageFile);
const block = fs.readFileSync(blockFile);
const tail = image.subarray(image.length - 6);
const room = image.length >= 6 && tail.toString('latin1', 0, 4) === 'ADVR' ? tail.readUInt16LE(4) : 0;
if (block.length > room) {
  console.error(`make-com: ${imageFile} has room for ${room} bytes of content; ${blockFile} takes ${block.length}`);
  process.exit(1);
}
// Written whole or not at all, under a hidden name until then, which nothing copies from the site.
const part = path.join(path.dirname(out), `.${path.basename(out)}.part`);
fs.writeFileSync(part, Buffer.concat([image, block]));
fs.renameSync(part, out);
