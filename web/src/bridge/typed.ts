// The bridge typed by command and event name: `invoke('rename_conversation', { id, title })`
// checks the arguments and the answer at compile time, and a command without arguments takes
// none. The transport underneath (bridge.ts) is untyped and unchanged.
import type { Bridge, BridgeEvent, Unlisten } from './bridge'
import type { CommandArgs, CommandName, CommandResult } from './commands'
import type { EventName, EventPayload } from './events'
import type { UpdateOffer } from './records'

// The argument object may be left out when every key of it is optional.
export type InvokeArgs<K extends CommandName> = {} extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>]

export type Invoke = <K extends CommandName>(cmd: K, ...args: InvokeArgs<K>) => Promise<CommandResult<K>>

export type ShellEvent<E extends EventName> = BridgeEvent<EventPayload<E>> & { event: E }
export type ShellEventHandler<E extends EventName> = (event: ShellEvent<E>) => void
export type Listen = <E extends EventName>(name: E, handler: ShellEventHandler<E>) => Promise<Unlisten>

export interface TypedBridge {
  invoke: Invoke
  listen: Listen
  open(url: string): Promise<void>
  drawn(screen: string): void
  // The window as the desktop sees it: whether it has the focus, and asking for the user's
  // attention (informational) or withdrawing that (null).
  windowFocused(): Promise<boolean>
  requestAttention(kind: 'informational' | 'critical' | null): Promise<void>
  // The application's version, as the shell was built with it.
  appVersion(): Promise<string>
  // The updater: a newer release (null when this one is the newest), and downloading, checking
  // and putting in place the release the last check found. Both reject with the failure's text.
  updaterCheck(): Promise<UpdateOffer | null>
  updaterInstall(): Promise<void>
}

// The page's calls through `bridge`. The answers are taken as the native side writes them;
// nothing is checked at run time.
export function typedBridge(bridge: Bridge): TypedBridge {
  const invoke: Invoke = (cmd, ...args) => bridge.invoke(cmd, args[0] ?? {})
  const listen: Listen = (name, handler) => bridge.listen(name, handler as (e: BridgeEvent<unknown>) => void)
  return {
    invoke,
    listen,
    open: bridge.open,
    drawn: bridge.drawn,
    windowFocused: () => bridge.invoke<boolean>('plugin:window|is_focused'),
    // The shell's attention kinds: 1 critical, 2 informational; null withdraws.
    requestAttention: async (kind) => {
      const value = kind === 'critical' ? 1 : kind === 'informational' ? 2 : null
      await bridge.invoke('plugin:window|request_user_attention', { value })
    },
    appVersion: () => bridge.invoke<string>('plugin:app|version'),
    updaterCheck: () => bridge.invoke<UpdateOffer | null>('plugin:updater|check'),
    updaterInstall: async () => {
      await bridge.invoke('plugin:updater|download_and_install')
    },
  }
}
