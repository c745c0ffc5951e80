// The page's sound output as an audio worklet (page.js): plays the chunks of the music's
// render the page posts ({left, right}: Float32Array, one per channel; 'clear' drops what
// is queued), silence when none is queued, and posts back the number of frames it has
// played from the chunks so far, the page's audio clock, about every 12 ms. Dropped frames
// count as played, so the count stays the page's count of frames pushed less those queued.
class TwkQueue extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.at = 0;        // frames of the first chunk already played
    this.played = 0;
    this.calls = 0;
    this.port.onmessage = (event) => {
      if (event.data === 'clear') {
        for (const c of this.chunks) this.played += c.left.length;
        this.played -= this.at;
        this.chunks = [];
        this.at = 0;
      } else {
        this.chunks.push(event.data);
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    let i = 0;
    while (i < left.length && this.chunks.length > 0) {
      const c = this.chunks[0];
      const n = Math.min(left.length - i, c.left.length - this.at);
      left.set(c.left.subarray(this.at, this.at + n), i);
      right.set(c.right.subarray(this.at, this.at + n), i);
      this.at += n;
      i += n;
      if (this.at === c.left.length) {
        this.chunks.shift();
        this.at = 0;
      }
    }
    left.fill(0, i);
    right.fill(0, i);
    this.played += i;
    if (++this.calls % 4 === 0) this.port.postMessage(this.played);
    return true;
  }
}

registerProcessor('twk-queue', TwkQueue);
