import type { PersonaRecord } from './types'

// The Paid Media division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
