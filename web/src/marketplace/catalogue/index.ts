// Every persona of the marketplace, division after division, in the order the page lists them.
// Reached only through loadCatalogue's dynamic import, so it stays out of the first screen's code.

import academic from './academic'
import design from './design'
import engineering from './engineering'
import gameDevelopment from './game-development'
import marketing from './marketing'
import paidMedia from './paid-media'
import product from './product'
import projectManagement from './project-management'
import sales from './sales'
import spatialComputing from './spatial-computing'
import specialized from './specialized'
import support from './support'
import testing from './testing'
import type { PersonaRecord } from './types'

const catalogue: PersonaRecord[] = [
  ...academic,
  ...design,
  ...engineering,
  ...gameDevelopment,
  ...marketing,
  ...paidMedia,
  ...product,
  ...projectManagement,
  ...sales,
  ...spatialComputing,
  ...specialized,
  ...support,
  ...testing,
]

export default catalogue
