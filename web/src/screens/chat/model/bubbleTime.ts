// The times a chat bubble shows.

const two = (n: number): string => String(n).padStart(2, '0')

// When the message was written, in local time: "HH:MM" today, "MM-DD HH:MM" on another day.
export function bubbleTime(createdAtMs: number, nowMs: number): string {
  const at = new Date(createdAtMs)
  const now = new Date(nowMs)
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`
  const today =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate()
  return today ? clock : `${two(at.getMonth() + 1)}-${two(at.getDate())} ${clock}`
}

// How long a reply has been running: "45s" under a minute, else "M:SS"; nothing before 2 s.
export function elapsedClock(seconds: number): string {
  if (seconds < 2) return ''
  if (seconds < 60) return `${seconds}s`
  return `${Math.floor(seconds / 60)}:${two(seconds % 60)}`
}
