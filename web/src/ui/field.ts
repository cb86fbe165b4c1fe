// What a field tells the control inside it: the id its label points at, the ids of its hint and
// error for aria-describedby, and whether it holds an error. VelInput and VelSelect read it; a
// control of another kind takes the same values from the field's slot.
import { computed, inject, type ComputedRef, type InjectionKey } from 'vue'

export interface FieldContext {
  id: string
  describedBy: ComputedRef<string | undefined>
  invalid: ComputedRef<boolean>
}

export const FIELD: InjectionKey<FieldContext> = Symbol('vel-field')

// The attributes a control inside a field carries; none outside one. The control's own
// attributes, set after these, win.
export function useFieldControl(): ComputedRef<Record<string, string | undefined>> {
  const field = inject(FIELD, null)
  return computed(() =>
    field
      ? {
          id: field.id,
          'aria-describedby': field.describedBy.value,
          'aria-invalid': field.invalid.value ? 'true' : undefined,
        }
      : {},
  )
}
