// A Storage kept in memory for tests of what the page stores; reads and writes can be made to
// fail the way a browser's storage does when it is off or full.
export class MemoryStorage implements Storage {
  items = new Map<string, string>()
  failReads = false
  failWrites = false
  get length() {
    return this.items.size
  }
  clear() {
    this.items.clear()
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null
  }
  getItem(k: string) {
    if (this.failReads) throw new Error('SecurityError')
    return this.items.get(k) ?? null
  }
  setItem(k: string, v: string) {
    if (this.failWrites) throw new Error('QuotaExceededError')
    this.items.set(k, v)
  }
  removeItem(k: string) {
    this.items.delete(k)
  }
}
