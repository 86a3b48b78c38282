// A stand-in for the host's recovery service, for the keeper's and the restore's tests:
// frames committed only whole, as the host does.
import { PIECE_PREFIX } from '../../engine/frame';
import type { HostInvoke } from '../keeper';

export class FakeRecoveryHost {
  data: { key: number; pieces: Uint8Array[]; total: number } | null = null;
  record: string | null = null;
  lost = false;
  settled = 0;
  calls: string[] = [];
  /** Refuse every data piece (as for a frame past the host's bound). */
  refuseData = false;
  /** Awaited before each data piece is taken. */
  beforePiece: () => Promise<void> = async () => {};
  private incoming: { key: number; pieces: Uint8Array[]; total: number; received: number } | null = null;

  readonly invoke: HostInvoke = async <T>(command: string, args?: Record<string, unknown> | Uint8Array) => {
    this.calls.push(command);
    return (await this.answer(command, args)) as T;
  };

  private async answer(command: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown> {
    switch (command) {
      case 'plugin:recovery|keep_data': {
        await this.beforePiece();
        if (this.refuseData) throw 'the data set is larger than 8 GiB and is not kept';
        const piece = (args as Uint8Array).slice();
        const view = new DataView(piece.buffer);
        const [key, index, count] = [view.getUint32(4, true), view.getUint32(8, true), view.getUint32(12, true)];
        const total = Number(view.getBigUint64(24, true));
        if (index === 0) this.incoming = { key, pieces: [], total, received: 0 };
        if (!this.incoming || this.incoming.key !== key || this.incoming.pieces.length !== index) throw 'out of order';
        this.incoming.pieces.push(piece);
        this.incoming.received += piece.byteLength - PIECE_PREFIX;
        const complete = index + 1 === count;
        if (complete) {
          this.data = this.incoming;
          this.incoming = null;
        }
        return { complete };
      }
      case 'plugin:recovery|keep_record':
        this.record = new TextDecoder().decode(args as Uint8Array);
        return null;
      case 'plugin:recovery|restore':
        return {
          lost: this.lost,
          dropped: false,
          record: this.record !== null,
          data: this.data && { key: this.data.key, pieces: this.data.pieces.length, total: this.data.total },
        };
      case 'plugin:recovery|restore_data': {
        const { key, index } = args as { key: number; index: number };
        if (!this.data || key !== this.data.key || !this.data.pieces[index]) throw 'no such kept piece';
        return this.data.pieces[index].slice(PIECE_PREFIX).buffer;
      }
      case 'plugin:recovery|restore_record':
        return this.record === null ? null : JSON.parse(this.record);
      case 'plugin:recovery|settled':
        this.settled += 1;
        this.lost = false;
        return null;
      default:
        throw `command ${command} not found`;
    }
  }

  /** The kept frame's bytes, put together. */
  frame(): Uint8Array {
    if (!this.data) throw new Error('nothing kept');
    const out = new Uint8Array(this.data.total);
    let at = 0;
    for (const piece of this.data.pieces) {
      out.set(piece.subarray(PIECE_PREFIX), at);
      at += piece.byteLength - PIECE_PREFIX;
    }
    return out;
  }
}
