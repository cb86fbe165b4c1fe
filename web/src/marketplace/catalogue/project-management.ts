import type { PersonaRecord } from './types'

// The Project Management division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
