// The shape of the shell's injected IPC, and of the development double that stands in for
// it: a leaf both the bridge and the double import.
export interface Transport {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __TIDE_IPC__?: Transport;
  }
}
