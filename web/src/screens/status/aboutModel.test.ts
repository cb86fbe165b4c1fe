// The About card's values on a scripted shell: the core's three read together, the application
// version on its own.
import { describe, expect, it } from 'vitest'
import { createAbout } from './aboutModel'
import { statusPorts } from './ports'
import { failing, fakeExtras, fakeShell, type CommandAnswers } from './status.fixtures'

async function about(commands: CommandAnswers, appVersion?: () => Promise<string>) {
  const shell = fakeShell({}, commands)
  const model = createAbout(statusPorts(shell.invoke, fakeExtras({ appVersion }).extras))
  await model.load()
  return { ...model.state }
}

describe('the About values', () => {
  it('are the shell’s answers, a device without an id as none', async () => {
    expect(await about({ pairing_device_id: null })).toEqual({ appVersion: '0.6.48', core: '1.4.0', platform: 'linux', deviceId: '' })
  })

  it.each(['core_version', 'platform_tag', 'pairing_device_id'])(
    'keep all three placeholders when %s fails, and still read the application version',
    async (command) => {
      expect(await about({ [command]: failing('core unavailable') })).toEqual({
        appVersion: '0.6.48',
        core: '…',
        platform: '…',
        deviceId: '',
      })
    },
  )

  it('keep the application version’s placeholder when the shell cannot say', async () => {
    expect(await about({}, () => Promise.reject('Command plugin:app|version not allowed by ACL'))).toEqual({
      appVersion: '0.1.0',
      core: '1.4.0',
      platform: 'linux',
      deviceId: 'dev-7',
    })
  })
})
