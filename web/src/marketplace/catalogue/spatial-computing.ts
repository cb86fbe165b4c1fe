import type { PersonaRecord } from './types'

// The Spatial Computing division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
