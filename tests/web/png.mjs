// png.mjs: reads the PNG pictures that langton-sim writes, for the page tests.
import { readFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

// Decodes the 8-bit RGB PNG that langton-sim writes into RGBA bytes.
export function decodePng(file) {
    const data = readFileSync(file);
    let offset = 8;
    const compressed = [];
    let width = 0, height = 0;
    while (offset < data.length) {
        const length = data.readUInt32BE(offset);
        const type = data.toString("latin1", offset + 4, offset + 8);
        const body = data.subarray(offset + 8, offset + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0)
                throw new Error(`${file}: not a plain 8-bit RGB PNG`);
        } else if (type === "IDAT") {
            compressed.push(body);
        }
        offset += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * 3;
    const rgb = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= 3 ? rgb[y * stride + x - 3] : 0;
            const up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
            const upLeft = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const estimate = left + up - upLeft;
                const toLeft = Math.abs(estimate - left), toUp = Math.abs(estimate - up), toUpLeft = Math.abs(estimate - upLeft);
                predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
            }
            rgb[y * stride + x] = (line[x] + predicted) & 0xFF;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let pixel = 0; pixel < width * height; ++pixel) {
        rgba[pixel * 4] = rgb[pixel * 3];
        rgba[pixel * 4 + 1] = rgb[pixel * 3 + 1];
        rgba[pixel * 4 + 2] = rgb[pixel * 3 + 2];
        rgba[pixel * 4 + 3] = 255;
    }
    return { width, height, rgba };
}
