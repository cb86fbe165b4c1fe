// Every persona of the marketplace, division after division, in the order the page lists them.
// Reached only through loadCatalogue's dynamic import, so the persona files stay out of the
// first screen's code and make a chunk of their own.

import { orderedCatalogue } from './personaFiles'
import type { PersonaRecord } from './types'

// The division folders under `personas/`, in the marketplace's order.
const DIVISIONS = [
  'academic',
  'design',
  'engineering',
  'game-development',
  'marketing',
  'paid-media',
  'product',
  'project-management',
  'sales',
  'spatial-computing',
  'specialized',
  'support',
  'testing',
]

const files = import.meta.glob<string>('./personas/*/*.md', { query: '?raw', import: 'default', eager: true })

const catalogue: PersonaRecord[] = orderedCatalogue(files, DIVISIONS)

export default catalogue
