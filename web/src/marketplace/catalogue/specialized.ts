import type { PersonaRecord } from './types'

// The Specialized division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
