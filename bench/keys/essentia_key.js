// Measuring peer: Essentia's key extractor (essentia.js from npm). AGPL: used only by the
// measuring script, never linked into the product. Reads mono 32-bit float samples at
// 44.1 kHz from the file named first and prints "<tonic> <scale>" for each profile named
// after it (e.g. shaath edma), one line each.
// usage: node essentia_key.js SAMPLES.f32 PROFILE...   (NODE_PATH must find essentia.js)
const fs = require("fs");
const { Essentia, EssentiaWASM } = require("essentia.js");

const essentia = new Essentia(EssentiaWASM);
const bytes = fs.readFileSync(process.argv[2]);
const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
const vector = essentia.arrayToVector(samples);
for (const profile of process.argv.slice(3)) {
  const r = essentia.KeyExtractor(vector, true, 4096, 4096, 12, 3500, 60, 25, 0.2, profile, 44100,
                                  0.0001, 440, "cosine", "hann");
  console.log(r.key + " " + r.scale);
}
