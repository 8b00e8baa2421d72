// Measuring peer: Essentia's RhythmExtractor2013 beat tracker (essentia.js from npm). AGPL:
// used only by the measuring script, never linked into the product. Reads mono 32-bit float
// samples at 44.1 kHz from the file named first and prints the tempo on the first line,
// then one beat time in seconds a line.
// usage: node essentia_beats.js SAMPLES.f32 [multifeature|degara]   (NODE_PATH must find essentia.js)
const fs = require("fs");
const { Essentia, EssentiaWASM } = require("essentia.js");

const essentia = new Essentia(EssentiaWASM);
const bytes = fs.readFileSync(process.argv[2]);
const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
const r = essentia.RhythmExtractor2013(essentia.arrayToVector(samples), 208, process.argv[3] || "multifeature", 40);
console.log(r.bpm.toFixed(3));
for (const t of essentia.vectorToArray(r.ticks)) console.log(t.toFixed(4));
