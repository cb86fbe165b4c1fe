// Whether the default setup can see attached images, from the gateway's configuration.
import { describe, expect, it } from 'vitest'
import { imageCapability } from './imageCapability'

const provider = (models: unknown[]) => ({ models: { providers: { velmora: { models } } } })
const VISION = { id: 'velmora/vision-1', input: ['text', 'image'] }
const TEXT = { id: 'glm-5.1', input: ['text'] }

describe('image capability', () => {
  it.each<[string, unknown, { canHandle: boolean; providerHasImageModel: boolean }]>([
    [
      'the image model takes images',
      { config: { ...provider([VISION, TEXT]), agents: { defaults: { model: 'velmora/glm-5.1', imageModel: 'velmora/vision-1' } } } },
      { canHandle: true, providerHasImageModel: true },
    ],
    [
      'the model itself takes images (object with primary)',
      { config: { ...provider([VISION]), agents: { defaults: { model: { primary: 'vision-1', fallbacks: [] } } } } },
      { canHandle: true, providerHasImageModel: true },
    ],
    [
      'no image model set, but the provider has one',
      { config: { ...provider([VISION, TEXT]), agents: { defaults: { model: 'velmora/glm-5.1' } } } },
      { canHandle: false, providerHasImageModel: true },
    ],
    [
      'the provider has none',
      { config: { ...provider([TEXT]), agents: { defaults: { model: 'velmora/glm-5.1' } } } },
      { canHandle: false, providerHasImageModel: false },
    ],
    [
      'an image model of another provider with the same short id',
      {
        config: {
          models: { providers: { velmora: { models: [TEXT] }, other: { models: [{ id: 'glm-5.1', input: ['image'] }] } } },
          agents: { defaults: { model: 'other/glm-5.1' } },
        },
      },
      { canHandle: false, providerHasImageModel: false },
    ],
    [
      'found in parsed when config has none',
      { parsed: { ...provider([VISION]), agents: { defaults: { imageModel: { primary: 'velmora/vision-1' } } } } },
      { canHandle: true, providerHasImageModel: true },
    ],
    [
      'found in sourceConfig, then in the reply itself',
      { sourceConfig: provider([VISION]), agents: { defaults: { model: 'vision-1' } } },
      { canHandle: true, providerHasImageModel: true },
    ],
    [
      'config comes before parsed',
      { config: provider([TEXT]), parsed: provider([VISION]), agents: { defaults: { model: 'vision-1' } } },
      { canHandle: false, providerHasImageModel: false },
    ],
    ['no reply', null, { canHandle: false, providerHasImageModel: false }],
    [
      'models of odd shapes',
      { config: { ...provider([null, 'vision-1', { id: 3, input: ['image'] }, { id: 'v2', input: 'image' }]) } },
      { canHandle: false, providerHasImageModel: false },
    ],
  ])('%s', (_name, reply, want) => {
    expect(imageCapability(reply)).toEqual(want)
  })
})
