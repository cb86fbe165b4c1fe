import type { PersonaRecord } from './types'

// The Academic division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
